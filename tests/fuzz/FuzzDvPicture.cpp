// Fuzz target: bytes as a DV frame -> the picture decoder the programs get (which checks a frame's lead
// blocks and size before the module sees it) and the module's own decoder (which gets the frame as it is,
// so FFmpeg meets every header). The first byte is the settings: bits 0-1 the scale (3: none that exists),
// bit 2 the frame's length (NTSC's 120000 bytes, else PAL's 144000), over which the other bytes are laid
// again and again (one DIF sequence of a real frame makes a whole frame); with bit 3 the other bytes alone
// are the frame, cut where the input ends. The frame lies in an allocation of exactly its size, so that a
// read past it is caught. A picture of another size than its system and scale give, or a refusal that
// leaves anything in the picture, is a fault.
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/dvaudio/DvAudioModuleAbi.h"
#include "tests/fuzz/FuzzTargets.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr DvPictureScale kScales[4] = {DvPictureScale::Half, DvPictureScale::Quarter, DvPictureScale::Eighth,
                                       static_cast<DvPictureScale>(3)};

IDvPictureDecoder& Checked()
{
    static const std::unique_ptr<IDvPictureDecoder> decoder = DvPictureModuleFactory(ZELMAR_DVAUDIO_MODULE)(nullptr);
    if (decoder == nullptr) std::abort();
    return *decoder;
}

// The module's decoder without the loader's checks: the module is loaded already, by the factory.
IDvPictureDecoder& Unchecked()
{
    static const std::unique_ptr<IDvPictureDecoder> decoder = [] {
        void* module = ::dlopen(ZELMAR_DVAUDIO_MODULE, RTLD_NOW | RTLD_NOLOAD);
        void* entry = module != nullptr ? ::dlsym(module, kDvPictureModuleEntry) : nullptr;
        return std::unique_ptr<IDvPictureDecoder>(
            entry != nullptr ? reinterpret_cast<DvPictureModuleCreate>(entry)(kDvAudioModuleAbi) : nullptr);
    }();
    if (decoder == nullptr) std::abort();
    return *decoder;
}

void Check(bool decoded, const DvPicture& p, DvPictureScale scale)
{
    if (!decoded) {
        if (p.width != 0 || p.height != 0 || p.stride != 0 || !p.rgb.empty() || p.system != DvSystem::None)
            std::abort();
        return;
    }
    const uint32_t factor = static_cast<uint32_t>(scale);
    const uint32_t height = p.system == DvSystem::Sd625 ? 576 : p.system == DvSystem::Sd525 ? 480 : 0;
    if (factor == 3 || height == 0 || p.width != 720 / factor || p.height != height / factor ||
        p.stride < size_t{p.width} * 3 || p.rgb.size() != p.stride * p.height)
        std::abort();
    if (p.display != DvDisplayMode::Normal4x3 && p.display != DvDisplayMode::Wide16x9) std::abort();
}

}  // namespace

int FuzzDvPicture(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t settings = data[0];
    const DvPictureScale scale = kScales[settings & 3];
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    const size_t n = (settings & 8) ? bodySize : (settings & 4) ? 120000 : 144000;
    auto frame = std::make_unique<uint8_t[]>(n);
    for (size_t at = 0; at < n; at += bodySize) std::memcpy(frame.get() + at, body, std::min(bodySize, n - at));

    DvPicture picture;
    Check(Checked().DecodeFrame(frame.get(), n, scale, picture), picture, scale);
    DvPicture raw;
    Check(Unchecked().DecodeFrame(frame.get(), n, scale, raw), raw, scale);
    // What passes the loader's checks is a frame the module decodes, to the same picture.
    if (picture.width != 0 && (raw.width != picture.width || raw.rgb != picture.rgb)) std::abort();
    return 0;
}
