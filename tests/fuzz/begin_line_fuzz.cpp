// libFuzzer entry point: the begin line: the name it gives, the repair of that name, and the open.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::begin_line(data, size); }
