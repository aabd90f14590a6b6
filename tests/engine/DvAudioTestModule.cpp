// Modules that look like the DV module to the loader but are not usable: built once without the entry
// points, once with entry points that make no decoder (a module of another version), and once as a module
// of the first version was: an audio entry point that makes decoders for that version only, and no picture
// entry point.
#include "platform/dvaudio/DvAudioModuleAbi.h"

#if defined(ZELMAR_TEST_MODULE_WITH_ENTRY)
extern "C" __attribute__((visibility("default"))) IDvAudioDecoder* zelmar_dvaudio_create(uint32_t) noexcept
{
    return nullptr;
}
extern "C" __attribute__((visibility("default"))) IDvPictureDecoder* zelmar_dvpicture_create(uint32_t) noexcept
{
    return nullptr;
}
#elif defined(ZELMAR_TEST_MODULE_FIRST_VERSION)
namespace {
class CSilentDecoder final : public IDvAudioDecoder {
public:
    bool DecodeFrame(const uint8_t*, size_t, std::vector<DvAudioBlock>& streams) override
    {
        streams.clear();
        return true;
    }
};
}  // namespace
extern "C" __attribute__((visibility("default"))) IDvAudioDecoder* zelmar_dvaudio_create(uint32_t abi) noexcept
{
    return abi == 1 ? new CSilentDecoder() : nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int zelmar_dvaudio_something_else() { return 0; }
#endif
