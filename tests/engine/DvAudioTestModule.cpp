// Modules that look like the DV audio module to the loader but are not usable: built once without the
// entry point, once with an entry point that makes no decoder (a module of another version).
#include "platform/dvaudio/DvAudioModuleAbi.h"

#ifdef ZELMAR_TEST_MODULE_WITH_ENTRY
extern "C" __attribute__((visibility("default"))) IDvAudioDecoder* zelmar_dvaudio_create(uint32_t) noexcept
{
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int zelmar_dvaudio_something_else() { return 0; }
#endif
