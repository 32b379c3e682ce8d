// Why it is fast: a byte at a time, a table CRC costs a load that waits for
// the one before it. Here eight tables give the remainder that each of eight
// bytes leaves after 0 to 7 more bytes, so eight bytes cost eight loads that
// do not wait for one another, and one step of dependence instead of eight.
#include "binhex/crc16.h"

#include <array>

namespace {

constexpr uint16_t kPoly = 0x1021;

// kTables[k][v]: the remainder of byte v followed by k zero bytes, from 0.
constexpr std::array<std::array<uint16_t, 256>, 8> kTables = [] {
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (unsigned v = 0; v < 256; ++v) {
        auto crc = static_cast<uint16_t>(v << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ kPoly : crc << 1);
        t[0][v] = crc;
    }
    for (size_t k = 1; k < 8; ++k)
        for (size_t v = 0; v < 256; ++v) t[k][v] = static_cast<uint16_t>((t[k - 1][v] << 8) ^ t[0][t[k - 1][v] >> 8]);
    return t;
}();

}  // namespace

uint16_t binhex_crc16(uint16_t crc, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (; n >= 8; n -= 8, p += 8) {
        crc = static_cast<uint16_t>(kTables[7][p[0] ^ (crc >> 8)] ^ kTables[6][p[1] ^ (crc & 0xFF)] ^ kTables[5][p[2]] ^
                                    kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
                                    kTables[0][p[7]]);
    }
    for (; n > 0; --n, ++p) crc = static_cast<uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ *p]);
    return crc;
}
