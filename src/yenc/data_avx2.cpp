// The AVX2 implementation, 32 bytes per step. A step without a special byte,
// about half of them on usual data, is only stored less 42. Otherwise the
// scan does not stop at every special byte either: it decodes escapes and
// drops line ends inside the vector, without a branch. Each byte is decoded
// less 42, and less 64 more where the byte before it is an '=' (the compare
// mask moved by one byte); then the '='s and line ends are squeezed out,
// eight bytes at a time, by a byte shuffle whose pattern a 256-entry table
// gives for the eight bits of the mask, and the eight-byte stores move on by
// the count of kept bytes. Only what needs the loop ends a step early: an '='
// that begins a line (it may begin "=yend"; the step stops at the line end
// before it), "==" (the second '=' is data), and an '=' or a line end as the
// step's last byte, whose meaning depends on the next step's bytes. Those
// come a few times in a hundred steps on usual data, so the loop rarely
// mispredicts.
//
// Compiled for AVX2 by the target attribute alone, so that the rest of the
// program runs on any x86-64 CPU; data.cpp calls it only where the CPU has AVX2.
#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "yenc/data_loop.h"

namespace {

// For each mask of eight bytes (bit set: drop the byte), the shuffle that
// moves the kept bytes to the front, and their count.
struct Squeeze {
    std::array<std::array<uint8_t, 8>, 256> shuffle;
    std::array<uint8_t, 256> kept;
};

constexpr Squeeze kSqueeze = [] {
    Squeeze t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        uint8_t k = 0;
        for (uint8_t b = 0; b < 8; ++b)
            if ((mask >> b & 1) == 0) t.shuffle[mask][k++] = b;
        t.kept[mask] = k;
        for (uint8_t j = k; j < 8; ++j) t.shuffle[mask][j] = 0x80;  // a zero byte
    }
    return t;
}();

__attribute__((target("avx2"))) inline __m128i shuffle_pair(unsigned low, unsigned high) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSqueeze.shuffle[low].data()));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSqueeze.shuffle[high].data()));
    // The second group's bytes lie 8 further on in the 16-byte lane.
    return _mm_add_epi8(_mm_unpacklo_epi64(a, b), _mm_set_epi64x(0x0808080808080808, 0));
}

struct ScanAvx2 {
    __attribute__((target("avx2"))) static void run(const unsigned char* in, size_t n, unsigned char* out, size_t& i,
                                                    size_t& w) {
        const __m256i escape = _mm256_set1_epi8('=');
        const __m256i cr = _mm256_set1_epi8('\r');
        const __m256i lf = _mm256_set1_epi8('\n');
        const __m256i offset = _mm256_set1_epi8(42);
        const __m256i escape_offset = _mm256_set1_epi8(64);
        while (i + 32 <= n) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
            const __m256i is_escape = _mm256_cmpeq_epi8(v, escape);
            const auto eq = static_cast<uint32_t>(_mm256_movemask_epi8(is_escape));
            const auto ends = static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf))));
            if ((eq | ends) == 0) {
                // About half the steps of usual data hold no special byte: store them as they are.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + w), _mm256_sub_epi8(v, offset));
                i += 32;
                w += 32;
                continue;
            }
            const uint32_t stop = (eq & eq << 1) >> 1 | (ends & eq >> 1) | ((eq | ends) & 0x80000000U);
            const unsigned limit = stop == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(stop));
            const uint32_t drop = eq | ends | (limit == 32 ? 0 : ~0U << limit);

            const __m256i after_escape =
                _mm256_alignr_epi8(is_escape, _mm256_permute2x128_si256(is_escape, is_escape, 0x08), 15);
            const __m256i decoded =
                _mm256_sub_epi8(_mm256_sub_epi8(v, offset), _mm256_and_si256(after_escape, escape_offset));
            const unsigned d0 = drop & 0xFF;
            const unsigned d1 = drop >> 8 & 0xFF;
            const unsigned d2 = drop >> 16 & 0xFF;
            const unsigned d3 = drop >> 24;
            const __m256i packed =
                _mm256_shuffle_epi8(decoded, _mm256_set_m128i(shuffle_pair(d2, d3), shuffle_pair(d0, d1)));
            const __m128i low = _mm256_castsi256_si128(packed);
            const __m128i high = _mm256_extracti128_si256(packed, 1);
            unsigned char* o = out + w;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
            o += kSqueeze.kept[d0];
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(low, low));
            o += kSqueeze.kept[d1];
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), high);
            o += kSqueeze.kept[d2];
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(high, high));
            o += kSqueeze.kept[d3];
            w = static_cast<size_t>(o - out);
            i += limit;
            if (limit < 32) return;
        }
        // The last bytes, 16 then one at a time, stopping at each special byte.
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), _mm_sub_epi8(v, _mm_set1_epi8(42)));
            const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(special));
            if (mask != 0) {
                const auto k = static_cast<size_t>(__builtin_ctz(mask));
                i += k;
                w += k;
                return;
            }
            i += 16;
            w += 16;
        }
        yenc_loop::scan_bytes(in, n, out, i, w);
    }
};

}  // namespace

namespace yenc_loop {

__attribute__((target("avx2"), flatten)) size_t decode_avx2(const unsigned char* in, size_t n, bool last,
                                                            unsigned char* out, size_t& written, YencDataState& state,
                                                            bool& at_end_line) {
    return decode_loop<ScanAvx2>(in, n, last, out, written, state, at_end_line);
}

}  // namespace yenc_loop

#endif
