// The CRC-16 that closes a BinHex header and each of its forks: CRC-16/XMODEM
// (polynomial 0x1021, start 0, no reflection), taken eight bytes a step.
#pragma once

#include <cstddef>
#include <cstdint>

/// The CRC-16 of the bytes so far (`crc`; 0 before the first byte) continued over data[0..n).
uint16_t binhex_crc16(uint16_t crc, const void* data, size_t n);
