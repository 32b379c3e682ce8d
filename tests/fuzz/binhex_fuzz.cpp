// libFuzzer entry point: the BinHex stream decoder in pieces, and the engine over a target's articles, against models.
#include "fuzz/binhex_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::binhex(data, size); }
