// libFuzzer entry point: the MIME structure scanner (header blocks, parameters, boundaries) over an article whole
// and cut into parts, and the Base64 and quoted-printable decoders whole and in pieces.
#include "fuzz/mime_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::mime(data, size); }
