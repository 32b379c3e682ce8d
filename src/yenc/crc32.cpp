#include "yenc/crc32.h"

#include <libdeflate.h>

uint32_t yenc_crc32(uint32_t crc, const void* data, size_t n) {
    // libdeflate answers a null buffer with the starting value, not with `crc`.
    return n == 0 ? crc : libdeflate_crc32(crc, data, n);
}
