// libFuzzer entry point: analyse_subject over the bytes of a whole article.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::subject(data, size); }
