// What the DV audio module and its loader agree on: one C entry point that makes a decoder.
#pragma once

#include "platform/media/DvAudioDecoder.h"

#include <cstdint>

// Raised whenever IDvAudioDecoder or the entry point change: a module of another version is refused.
inline constexpr uint32_t kDvAudioModuleAbi = 1;
inline constexpr const char kDvAudioModuleEntry[] = "zelmar_dvaudio_create";

// A new decoder, deleted by its caller through IDvAudioDecoder's virtual destructor; nullptr when abi is
// not the module's own or the decoder cannot be made.
using DvAudioModuleCreate = IDvAudioDecoder* (*)(uint32_t abi);
