// Resampling a DV picture across to square pixels; see DvSquarePixels.h.
#include "platform/media/DvSquarePixels.h"

#include <algorithm>
#include <utility>

namespace {

// No DV picture is larger each way; anything larger is not a picture and is not worth the memory.
constexpr uint32_t kLargestSide = 1024;
constexpr int kFraction = 16;  // bits of the fixed-point position in the source row
constexpr int64_t kOne = int64_t{1} << kFraction;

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
    // same picture; positions past the last pixel take the last pixel.
    const int64_t step = static_cast<int64_t>(in.width) * kOne / width;
    const int64_t last = static_cast<int64_t>(in.width - 1) * kOne;
    for (uint32_t y = 0; y < in.height; ++y) {
        const uint8_t* from = in.rgb.data() + y * in.stride;
        uint8_t* to = out.rgb.data() + y * out.stride;
        for (uint32_t x = 0; x < width; ++x) {
            const int64_t at = std::clamp<int64_t>(step / 2 - kOne / 2 + x * step, 0, last);
            const size_t left = static_cast<size_t>(at >> kFraction);
            const size_t right = std::min<size_t>(left + 1, in.width - 1);
            const int64_t weight = at & (kOne - 1);
            for (size_t c = 0; c < 3; ++c) {
                const int64_t a = from[left * 3 + c], b = from[right * 3 + c];
                to[x * 3 + c] = static_cast<uint8_t>((a * (kOne - weight) + b * weight + kOne / 2) >> kFraction);
            }
        }
    }
    square = std::move(out);
    return true;
}
