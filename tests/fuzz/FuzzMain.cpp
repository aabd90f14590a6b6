// The libFuzzer entry of one target, chosen when the target is built.
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return ZELMAR_FUZZ_ENTRY(data, size); }
