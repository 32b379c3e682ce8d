// libFuzzer entry point: next_token and parse_decimal over any text.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::tokenizer(data, size); }
