// libFuzzer entry point: the mailbox message starts and the unquoting, whole and in blocks, against the model.
#include "fuzz/mbox_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::mbox(data, size); }
