// libFuzzer entry point: the yEnc keyword lines and the data decoders, whole and in blocks, against the model.
#include "fuzz/yenc_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::yenc(data, size); }
