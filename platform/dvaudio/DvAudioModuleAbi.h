// What the DV module and its loader agree on: one C entry point that makes an audio decoder, and one that
// makes a picture decoder.
#pragma once

#include "platform/media/DvAudioDecoder.h"
#include "platform/media/DvPictureDecoder.h"

#include <cstdint>

// Raised whenever IDvAudioDecoder, IDvPictureDecoder, what they fill in or the entry points change: a
// module of another version is refused. 2: the picture decoder.
inline constexpr uint32_t kDvAudioModuleAbi = 2;
inline constexpr const char kDvAudioModuleEntry[] = "zelmar_dvaudio_create";
inline constexpr const char kDvPictureModuleEntry[] = "zelmar_dvpicture_create";

// A new decoder, deleted by its caller through the interface's virtual destructor; nullptr when abi is
// not the module's own or the decoder cannot be made.
using DvAudioModuleCreate = IDvAudioDecoder* (*)(uint32_t abi);
// The module's picture decoder decodes the pixels of a frame that the loader has already found to open
// with a 25 Mbps frame's lead blocks and to be whole; the loader then sets the picture's system and
// display shape from the frame's packs (CModuleDvPictureDecoder), so that they follow the metadata reader.
using DvPictureModuleCreate = IDvPictureDecoder* (*)(uint32_t abi);
