// A full data line is 15 groups of four characters. Sixteen characters at a
// time become their six-bit values (code - 32, AND 63, and 0 for codes below
// 32 or above 127, as signed bytes), a multiply-add joins each pair into 12
// bits and a second one each group into 24, and a byte shuffle puts the three
// bytes of every group in order. Four loads cover the line, the last one
// overlapping the third by a group, so nothing beyond the line is read.
#include <immintrin.h>

#include "uu/full_line.h"

bool full_line_vectors() { return static_cast<bool>(__builtin_cpu_supports("ssse3")); }

namespace {

__attribute__((target("ssse3"))) inline __m128i decode16(const unsigned char* in) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i text = _mm_cmpgt_epi8(c, _mm_set1_epi8(31));
    __m128i v = _mm_and_si128(_mm_and_si128(_mm_sub_epi8(c, _mm_set1_epi8(32)), _mm_set1_epi8(63)), text);
    __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi16(0x0140));        // a * 64 + b
    __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));  // ab * 4096 + cd
    return _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

}  // namespace

__attribute__((target("ssse3"))) void decode_full_line_ssse3(const unsigned char* in, char* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), decode16(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), decode16(in + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), decode16(in + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 33), decode16(in + 44));
}
