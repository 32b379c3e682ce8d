// The group decoders that base64.cpp chooses from: the table decoder every
// CPU runs, and vector ones, each in a file of its own compiled for its
// instructions by target attributes and called only where the CPU has them.
#pragma once

#include <array>
#include <cstddef>

namespace base64_kernel {

/// The six-bit value of each byte, 0xFF outside the alphabet.
inline constexpr std::array<unsigned char, 256> kValue = [] {
    std::array<unsigned char, 256> t{};
    for (auto& v : t) v = 0xFF;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}();

/// Decodes whole groups one at a time, as far as they are valid.
size_t decode_table(const unsigned char* in, size_t n, unsigned char* out);

/// 16 characters at a time (SSSE3), the rest by decode_table.
size_t decode_ssse3(const unsigned char* in, size_t n, unsigned char* out);

/// 32 characters at a time (AVX2), the rest by decode_ssse3.
size_t decode_avx2(const unsigned char* in, size_t n, unsigned char* out);

}  // namespace base64_kernel
