// The CRC-32 that yEnc parts and files carry (the one of zip and PNG), from
// libdeflate, which uses the CPU's carry-less multiply where there is one.
#pragma once

#include <cstddef>
#include <cstdint>

/// The CRC-32 of the bytes so far (`crc`; 0 before the first byte) continued over data[0..n).
uint32_t yenc_crc32(uint32_t crc, const void* data, size_t n);

/// The CRC-32 of A followed by B, from `crc_a` (of A), `crc_b` (of B) and B's length.
uint32_t yenc_crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);
