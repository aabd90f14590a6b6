// The loader's side of the DV module's picture decoder; see ModuleDvPictureDecoder.h.
#include "platform/dvaudio/ModuleDvPictureDecoder.h"

#include <utility>

namespace {

constexpr uint32_t kFrameWidth = 720;

// The enumerator's value is the divisor itself. A value outside the three gives 0, which
// DecodeFrame refuses before it divides by it.
uint32_t FactorOf(DvPictureScale scale)
{
    switch (scale) {
    case DvPictureScale::Half:
    case DvPictureScale::Quarter:
    case DvPictureScale::Eighth:
        return static_cast<uint32_t>(scale);
    }
    return 0;
}

}  // namespace

CModuleDvPictureDecoder::CModuleDvPictureDecoder(std::unique_ptr<IDvPictureDecoder> module)
    : m_module(std::move(module))
{
}

bool CModuleDvPictureDecoder::DecodeFrame(const uint8_t* frame, size_t n, DvPictureScale scale, DvPicture& picture)
{
    // Cleared first, so a refused call never leaves an earlier picture behind.
    picture = DvPicture{};
    const uint32_t factor = FactorOf(scale);
    if (frame == nullptr || factor == 0 || m_module == nullptr) return false;
    const DvSystem system = DvSystemOfFrameHeader(frame, n);
    const size_t bytes = DvFrameBytes(system);
    if (bytes == 0 || n < bytes) return false;
    const uint32_t width = kFrameWidth / factor;
    const uint32_t height = (system == DvSystem::Sd625 ? 576u : 480u) / factor;
    // For a 625-line frame at Half this expects 360x288, a stride of at least 1080 bytes and
    // exactly stride * 288 bytes of pixels.
    const bool whole = m_module->DecodeFrame(frame, bytes, scale, picture) && picture.width == width &&
                       picture.height == height && picture.stride >= size_t{width} * 3 &&
                       picture.rgb.size() == picture.stride * height;
    if (!whole) {
        picture = DvPicture{};
        return false;
    }
    // Set after the check, so these replace whatever the module wrote; a frame without a display
    // mode counts as 4:3.
    picture.system = system;
    picture.display = ReadDvFrameMetadata(frame, bytes).display.value_or(DvDisplayMode::Normal4x3);
    return true;
}
