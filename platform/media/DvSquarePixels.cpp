// Resampling a DV picture across to square pixels; see DvSquarePixels.h.
#include "platform/media/DvSquarePixels.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// No DV picture is larger each way; anything larger is not a picture and is not worth the memory.
constexpr uint32_t kLargestSide = 1024;
constexpr int kFraction = 16;  // bits of the fixed-point position in the source row
constexpr int32_t kOne = 1 << kFraction;  // 255 * kOne still fits in 32 bits

size_t StrideFor(uint32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

}  // namespace

uint32_t DvSquarePixelWidth(uint32_t height, DvDisplayMode display)
{
    const uint64_t across = display == DvDisplayMode::Wide16x9 ? 16 : 4;
    const uint64_t down = display == DvDisplayMode::Wide16x9 ? 9 : 3;
    return static_cast<uint32_t>((height * across + down / 2) / down);
}

bool ToSquarePixels(const DvPicture& in, DvPicture& square)
{
    const bool whole = in.width > 0 && in.height > 0 && in.width <= kLargestSide && in.height <= kLargestSide &&
                       in.stride >= static_cast<size_t>(in.width) * 3 && in.rgb.size() / in.stride >= in.height;
    if (!whole) {
        square = DvPicture{};
        return false;
    }
    const uint32_t width = DvSquarePixelWidth(in.height, in.display);
    DvPicture out;
    out.width = width;
    out.height = in.height;
    out.stride = StrideFor(width);
    out.rgb.assign(out.stride * out.height, 0);
    out.system = in.system;
    out.display = in.display;

    // Output pixel x samples the source row at (x + 1/2) * in / out - 1/2, so that both rows span the
    // same picture; positions past the last pixel take the last pixel. Every row has the same columns, so
    // where each output pixel samples is worked out once.
    struct Tap {
        uint32_t left, right;  // byte offsets of the two source pixels in a row
        int32_t weight;        // of the right one, in 1 / kOne
    };
    std::vector<Tap> taps(width);
    const int64_t step = static_cast<int64_t>(in.width) * kOne / width;
    const int64_t last = static_cast<int64_t>(in.width - 1) * kOne;
    for (uint32_t x = 0; x < width; ++x) {
        const int64_t at = std::clamp<int64_t>(step / 2 - kOne / 2 + x * step, 0, last);
        const uint32_t left = static_cast<uint32_t>(at >> kFraction);
        taps[x] = {left * 3, std::min(left + 1, in.width - 1) * 3, static_cast<int32_t>(at & (kOne - 1))};
    }
    for (uint32_t y = 0; y < in.height; ++y) {
        const uint8_t* from = in.rgb.data() + y * in.stride;
        uint8_t* to = out.rgb.data() + y * out.stride;
        for (const Tap& tap : taps) {
            // Everything is read before the pixel is stored: a store through a byte pointer could alias
            // any of it, and would make the compiler read it all again.
            const Tap t = tap;
            const uint8_t* a = from + t.left;
            const uint8_t* b = from + t.right;
            const int32_t keep = kOne - t.weight;
            const int32_t r = (a[0] * keep + b[0] * t.weight + kOne / 2) >> kFraction;
            const int32_t g = (a[1] * keep + b[1] * t.weight + kOne / 2) >> kFraction;
            const int32_t bl = (a[2] * keep + b[2] * t.weight + kOne / 2) >> kFraction;
            to[0] = static_cast<uint8_t>(r);
            to[1] = static_cast<uint8_t>(g);
            to[2] = static_cast<uint8_t>(bl);
            to += 3;
        }
    }
    square = std::move(out);
    return true;
}
