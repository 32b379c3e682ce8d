// libFuzzer entry point: decode_part over whole articles, from every starting
// status and with every combination of /r1 and /r2.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::decode(data, size); }
