// A full data line is 15 groups of four characters. Sixteen characters at a
// time become their six-bit values (uuencode: code - 32, AND 63, and 0 for
// codes below 32 or above 127, as signed bytes; xxencode: the place in its
// table, found by a few range compares), a multiply-add joins each pair into
// 12 bits and a second one each group into 24, and a byte shuffle puts the
// three bytes of every group in order. Four loads cover the line, the last
// one overlapping the third by a group, so nothing beyond the line is read.
// A run of such lines is tested and decoded with the same loads, one line
// after the other, without a call per line.
#include <immintrin.h>

#include "uu/data_line.h"
#include "uu/full_line.h"

bool full_line_vectors() { return static_cast<bool>(__builtin_cpu_supports("ssse3")); }

namespace {

// Joins the six-bit values of four groups of four into their twelve bytes.
__attribute__((target("ssse3"))) inline __m128i pack16(__m128i v) {
    __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi16(0x0140));        // a * 64 + b
    __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));  // ab * 4096 + cd
    return _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

__attribute__((target("ssse3"))) inline __m128i uu_values(const unsigned char* in) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i text = _mm_cmpgt_epi8(c, _mm_set1_epi8(31));
    return _mm_and_si128(_mm_and_si128(_mm_sub_epi8(c, _mm_set1_epi8(32)), _mm_set1_epi8(63)), text);
}

// An xx character's high nibble gives the offset to its value ('+' and the
// digits, the capitals, the small letters each lie in one run; '-' is one
// below what its nibble gives). Validity is a bit of the low nibble's row
// that the high nibble's column must share, as a table of 16 by 16 would say.
__attribute__((target("ssse3"))) inline __m128i high_nibble(__m128i c) {
    return _mm_and_si128(_mm_srli_epi16(c, 4), _mm_set1_epi8(0x0F));
}

__attribute__((target("ssse3"))) inline __m128i xx_valid(__m128i c) {
    const __m128i by_low =
        _mm_setr_epi8(0x0A, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0C, 0x05, 0x04, 0x05, 0x04, 0x04);
    const __m128i by_high = _mm_setr_epi8(0, 0, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i low = _mm_and_si128(c, _mm_set1_epi8(0x0F));
    const __m128i bits = _mm_and_si128(_mm_shuffle_epi8(by_low, low), _mm_shuffle_epi8(by_high, high_nibble(c)));
    return _mm_cmpgt_epi8(bits, _mm_setzero_si128());
}

// The xx values: '+' 0, '-' 1, digits 2 to 11, 'A' to 'Z' 12 to 37, 'a' to
// 'z' 38 to 63; any other character 0, unless the characters are known to
// be the table's (`checked`), which saves the test.
template <bool checked>
__attribute__((target("ssse3"))) inline __m128i xx_values(const unsigned char* in) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i offset = _mm_setr_epi8(0, 0, -43, -46, -53, -53, -59, -59, 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i v = _mm_add_epi8(c, _mm_shuffle_epi8(offset, high_nibble(c)));
    v = _mm_add_epi8(v, _mm_cmpeq_epi8(c, _mm_set1_epi8('-')));  // -1 where it is '-'
    return checked ? v : _mm_and_si128(v, xx_valid(c));
}

// The six-bit values of sixteen characters of a line whose every character
// was tested, and that test: codes from 32 to 96 (as signed bytes, codes
// from 128 on fail it too).
__attribute__((target("ssse3"))) inline __m128i tested_uu_values(__m128i c, __m128i& all_text) {
    all_text = _mm_and_si128(all_text,
                             _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(31)), _mm_cmplt_epi8(c, _mm_set1_epi8(97))));
    return _mm_and_si128(_mm_sub_epi8(c, _mm_set1_epi8(32)), _mm_set1_epi8(63));
}

}  // namespace

__attribute__((target("ssse3"))) void decode_full_line_ssse3(const unsigned char* in, char* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pack16(uu_values(in)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), pack16(uu_values(in + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), pack16(uu_values(in + 32)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 33), pack16(uu_values(in + 44)));
}

__attribute__((target("ssse3"))) size_t decode_full_uu_lines_ssse3(const char* raw, size_t size, size_t most, char* out,
                                                                   size_t& lines) {
    size_t at = 0;
    lines = 0;
    while (lines < most) {
        const size_t length = full_line_with_end(raw + at, size - at);
        const auto* p = reinterpret_cast<const unsigned char*>(raw + at);
        if (length == 0 || p[0] != 'M') break;
        __m128i all_text = _mm_set1_epi8(-1);
        const __m128i a = tested_uu_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), all_text);
        const __m128i b = tested_uu_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 17)), all_text);
        const __m128i c = tested_uu_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 33)), all_text);
        const __m128i d = tested_uu_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 45)), all_text);
        if (_mm_movemask_epi8(all_text) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pack16(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), pack16(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), pack16(c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 33), pack16(d));
        out += FULL_COUNT;
        at += length;
        ++lines;
    }
    return at;
}

__attribute__((target("ssse3"))) void decode_full_xx_line_ssse3(const unsigned char* in, char* out, bool checked) {
    if (checked) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pack16(xx_values<true>(in)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), pack16(xx_values<true>(in + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), pack16(xx_values<true>(in + 32)));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pack16(xx_values<false>(in)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), pack16(xx_values<false>(in + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), pack16(xx_values<false>(in + 32)));
    }
    // The line's last character is never tested.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 33), pack16(xx_values<false>(in + 44)));
}

__attribute__((target("ssse3"))) bool is_xx_text_ssse3(const char* text, int n) {
    __m128i all = _mm_set1_epi8(-1);
    int i = 0;
    for (; i + 16 <= n; i += 16)
        all = _mm_and_si128(all, xx_valid(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i))));
    if (i < n) all = _mm_and_si128(all, xx_valid(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n - 16))));
    return _mm_movemask_epi8(all) == 0xFFFF;
}
