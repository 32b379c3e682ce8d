// A character is looked up by its two halves: a byte shuffle gives, for its
// low four bits, the set of high halves (2 to 7, one bit each) with which it
// forms a table character, and a second one the bit of its own high half;
// they meet exactly for a table character. So sixteen characters cost two
// shuffles and a few logical steps, and a line of 64 four such rounds, the
// last load overlapping the one before when the count is not a multiple of 16.
#include "binhex/table_ssse3.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "binhex/table.h"

namespace {

struct Halves {
    std::array<uint8_t, 16> low{};   // by low half: the high halves that make a table character
    std::array<uint8_t, 16> high{};  // by high half: its bit, 0 for a half no table character has
};

constexpr Halves kHalves = [] {
    Halves h{};
    for (const char c : BINHEX_TABLE) {
        const auto u = static_cast<unsigned char>(c);
        h.high[u >> 4] = static_cast<uint8_t>(1U << ((u >> 4) - 2));
        h.low[u & 15] = static_cast<uint8_t>(h.low[u & 15] | 1U << ((u >> 4) - 2));
    }
    return h;
}();

__attribute__((target("ssse3"))) __m128i outside16(const char* p, __m128i low_table, __m128i high_table) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i low = _mm_shuffle_epi8(low_table, _mm_and_si128(v, nibble));
    const __m128i high = _mm_shuffle_epi8(high_table, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    return _mm_cmpeq_epi8(_mm_and_si128(low, high), _mm_setzero_si128());
}

}  // namespace

bool binhex_table_vectors() { return static_cast<bool>(__builtin_cpu_supports("ssse3")); }

__attribute__((target("ssse3"))) bool binhex_table_only_ssse3(const char* chars, size_t n) {
    const __m128i low_table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHalves.low.data()));
    const __m128i high_table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHalves.high.data()));
    __m128i outside = outside16(chars + n - 16, low_table, high_table);
    for (size_t i = 0; i + 16 < n; i += 16)
        outside = _mm_or_si128(outside, outside16(chars + i, low_table, high_table));
    return _mm_movemask_epi8(outside) == 0;
}

#else

bool binhex_table_vectors() { return false; }

bool binhex_table_only_ssse3(const char* /*chars*/, size_t /*n*/) { return false; }

#endif
