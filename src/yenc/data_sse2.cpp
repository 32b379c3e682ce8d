// The SSE2 implementation: 16 bytes per step. See data.cpp for the method.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "yenc/data_loop.h"

namespace {

struct ScanSse2 {
    // Keeps w <= i, since the decode loop never stores more bytes than it has consumed, so a
    // 16-byte store at out + w ends within the n bytes that `out` has room for. Returns with i at
    // n or at a special byte, which decode_loop then handles.
    static void run(const unsigned char* in, size_t n, unsigned char* out, size_t& i, size_t& w) {
        const __m128i escape = _mm_set1_epi8('=');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i offset = _mm_set1_epi8(42);
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, escape), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf));
            // Stored before the mask is looked at: with the first '=' at index 3, the 13 bytes
            // from there on are junk, but w moves by 3 only, so later stores overwrite them or
            // `written` leaves them out.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), _mm_sub_epi8(v, offset));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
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

__attribute__((flatten)) size_t decode_sse2(const unsigned char* in, size_t n, bool last, unsigned char* out,
                                            size_t& written, YencDataState& state, bool& at_end_line) {
    return decode_loop<ScanSse2>(in, n, last, out, written, state, at_end_line);
}

}  // namespace yenc_loop

#endif
