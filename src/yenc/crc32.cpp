#include "yenc/crc32.h"

#include <array>
#include <libdeflate.h>

namespace {

// The CRC's polynomial, bit-reversed: bit 31 - k stands for x^k.
constexpr uint32_t kPoly = 0xEDB88320;

// a * b modulo the polynomial, both bit-reversed.
constexpr uint32_t multiply(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = uint32_t{1} << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1) != 0 ? (b >> 1) ^ kPoly : b >> 1;
    }
    return product;
}

// x^(8 * 2^k) modulo the polynomial for every k: the shift of 2^k bytes.
constexpr size_t kShifts = 64;
constexpr std::array<uint32_t, kShifts> kByteShifts = [] {
    std::array<uint32_t, kShifts> t{};
    t[0] = uint32_t{1} << 23;  // x^8
    for (size_t k = 1; k != kShifts; ++k) t[k] = multiply(t[k - 1], t[k - 1]);
    return t;
}();

}  // namespace

uint32_t yenc_crc32(uint32_t crc, const void* data, size_t n) {
    // libdeflate answers a null buffer with the starting value, not with `crc`.
    return n == 0 ? crc : libdeflate_crc32(crc, data, n);
}

uint32_t yenc_crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
    // The CRC is linear: appending B multiplies A's remainder by x^(8 * |B|)
    // and adds B's own. The power is a product of the table's shifts, one
    // for each bit set in B's length, so a part costs a few hundred steps
    // however long it is, and no byte is read twice.
    for (size_t k = 0; length_b != 0; ++k, length_b >>= 1)
        if ((length_b & 1) != 0) crc_a = multiply(kByteShifts[k], crc_a);
    return crc_a ^ crc_b;
}
