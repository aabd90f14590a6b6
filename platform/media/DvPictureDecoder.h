// The seam between whoever shows a DV frame as a small picture (a scene's thumbnail) and whatever decodes
// its video DIF blocks. Programs know only this interface; the decoder lives in the DV module, loaded when
// a picture is first asked for, like the audio decoder (DvAudioDecoder.h).
#pragma once

#include "platform/media/DvFormat.h"
#include "platform/media/DvFrameMetadata.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How many times smaller than the frame (720 x 576 in 625/50, 720 x 480 in 525/60) the picture is, each
// way. The decoder reduces while it decodes, which costs a fraction of a whole decode.
enum class DvPictureScale : uint8_t { Half = 2, Quarter = 4, Eighth = 8 };

// A decoded frame at its own pixel shape: 720 / factor pixels across for either system, so its pixels are
// not square. 8-bit RGB, three bytes a pixel (red first), rows top to bottom.
struct DvPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t stride = 0;                 // bytes from one row to the next: width * 3 rounded up to a multiple of 4
    std::vector<uint8_t> rgb;          // stride * height bytes
    DvSystem system = DvSystem::None;  // Sd525 or Sd625
    // The shape to show the picture at, from the DISP code of the frame's VAUX as ReadDvFrameMetadata
    // reads it; 4:3 when the frame does not say, as players show such frames. DvSquarePixels.h sizes it.
    DvDisplayMode display = DvDisplayMode::Normal4x3;
};

// Threads: a decoder keeps state from frame to frame and is used by one thread at a time. Decoders are
// independent of each other: each thread may decode with its own at the same time as the others. The
// factory below may be called from any thread.
class IDvPictureDecoder {
public:
    virtual ~IDvPictureDecoder() = default;
    // Decodes the whole 25 Mbps frame (dvsd or KDVC, 525/60 or 625/50) that opens frame[0, n); bytes past
    // the frame's own size are not read. Video blocks a deck marked as damaged are decoded as they are,
    // as a player shows them. False, with picture empty (no size, no pixels), when the bytes hold no such
    // frame: too short, not opening with a frame's lead blocks, of another DV system, or not decodable;
    // never a partial picture.
    virtual bool DecodeFrame(const uint8_t* frame, size_t n, DvPictureScale scale, DvPicture& picture) = 0;
};

// A new decoder, or nullptr with *why (when not null) saying what kept it from being made: the module that
// was not found or not loaded, and the loader's reason.
using DvPictureDecoderFactory = std::function<std::unique_ptr<IDvPictureDecoder>(std::string* why)>;
