#include "run/decode_pass.h"

void decode_pass() {}
