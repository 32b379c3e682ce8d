// The SSSE3 group decoder, 16 characters to 12 bytes per step. Each
// character's high and low nibbles pick two bit masks from 16-byte tables
// whose AND is zero exactly for the alphabet, so one test checks all sixteen.
// The high nibble (and '/' apart) also picks what to add to the character to
// get its six-bit value. Two multiply-adds join the values of a group into 24
// bits, and a byte shuffle puts each group's three bytes in order. A step
// with any other byte stops the vector loop; the table decoder takes the
// groups from there up to that byte.
#if defined(__x86_64__)

#include <immintrin.h>

#include "mime/base64_kernels.h"

namespace base64_kernel {

namespace {

// The six-bit values of 16 alphabet characters; `bad` is non-zero where a byte is outside the alphabet.
__attribute__((target("ssse3"))) inline __m128i values16(__m128i c, __m128i& bad) {
    const __m128i lut_lo =
        _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lut_hi =
        _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i lut_roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(c, 4), nibble);
    const __m128i lo = _mm_and_si128(c, nibble);
    bad = _mm_and_si128(_mm_shuffle_epi8(lut_lo, lo), _mm_shuffle_epi8(lut_hi, hi));
    const __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
    return _mm_add_epi8(c, _mm_shuffle_epi8(lut_roll, _mm_add_epi8(slash, hi)));
}

__attribute__((target("ssse3"))) inline __m128i pack16(__m128i v) {
    const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));    // a * 64 + b
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));  // ab * 4096 + cd
    return _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

}  // namespace

__attribute__((target("ssse3"))) size_t decode_ssse3(const unsigned char* in, size_t n, unsigned char* out) {
    size_t i = 0;
    size_t w = 0;
    for (; i + 16 <= n; i += 16, w += 12) {
        __m128i bad;
        const __m128i v = values16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), bad);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), pack16(v));
    }
    return i + decode_table(in + i, n - i, out + w);
}

}  // namespace base64_kernel

#endif
