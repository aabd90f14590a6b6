// The picture decoder the programs get from the DV module: the module's own decoder, behind the checks and
// readings that belong to this side of the module's boundary.
#pragma once

#include "platform/media/DvPictureDecoder.h"

#include <memory>

// Hands the module only whole 25 Mbps frames (the lead blocks of a 525/60 or 625/50 frame and at least its
// size, of which exactly the frame goes over), checks the picture that comes back against the frame's
// system and the scale, and gives it the system and display shape the frame's packs say
// (ReadDvFrameMetadata). Used by one thread at a time, as the module's decoder is.
class CModuleDvPictureDecoder final : public IDvPictureDecoder {
public:
    explicit CModuleDvPictureDecoder(std::unique_ptr<IDvPictureDecoder> module);
    bool DecodeFrame(const uint8_t* frame, size_t n, DvPictureScale scale, DvPicture& picture) override;

private:
    std::unique_ptr<IDvPictureDecoder> m_module;
};
