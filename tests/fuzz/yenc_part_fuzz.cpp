// libFuzzer entry point: the yEnc engine over a target's articles, part by part, against the model.
#include "fuzz/yenc_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::yenc_part(data, size); }
