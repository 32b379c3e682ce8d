// libFuzzer entry point: text-mode block and line reads against a model.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::stream(data, size); }
