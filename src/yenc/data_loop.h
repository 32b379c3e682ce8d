// The decode loop that every implementation of yenc_decode_data shares. An
// implementation brings only its Scan, which decodes the plain bytes from
// in[i] on up to the next special byte ('=', CR, LF) with the widest loads
// its CPU has; this loop then deals with that one byte and scans on.
#pragma once

#include <cstring>

#include "yenc/data.h"

namespace yenc_loop {

/// True for the bytes that are not plain data: the escape and the line ends.
inline bool is_special(unsigned char c) { return c == '=' || c == '\r' || c == '\n'; }

/// A plain byte decoded.
inline unsigned char plain(unsigned char c) { return static_cast<unsigned char>(c - 42); }

/// The byte after an '=' decoded.
inline unsigned char escaped(unsigned char c) { return static_cast<unsigned char>(c - 106); }

/// Decodes plain bytes one by one from in[i] on, up to the next special byte or n.
inline void scan_bytes(const unsigned char* in, size_t n, unsigned char* out, size_t& i, size_t& w) {
    while (i < n && !is_special(in[i])) out[w++] = plain(in[i++]);
}

/// What a line start that holds an '=' turns out to be.
enum class LineHead { Data, EndLine, TooShort };

/// Tells whether the `avail` bytes at `p`, a line start, begin an "=yend" line.
inline LineHead line_head(const unsigned char* p, size_t avail, bool last) {
    constexpr size_t kLength = 5;
    const size_t k = avail < kLength ? avail : kLength;
    if (std::memcmp(p, "=yend", k) != 0) return LineHead::Data;
    if (k == kLength) return LineHead::EndLine;
    return last ? LineHead::Data : LineHead::TooShort;
}

/// yenc_decode_data with `Scan::run(in, n, out, i, w)` finding the special bytes.
template <typename Scan>
inline size_t decode_loop(const unsigned char* in, size_t n, bool last, unsigned char* out, size_t& written,
                          YencDataState& state, bool& at_end_line) {
    size_t i = 0;
    size_t w = 0;
    at_end_line = false;
    bool line_start = state.line_start;
    if (state.escape) {
        if (n == 0) {
            state.escape = !last;
            written = 0;
            return 0;
        }
        state.escape = false;
        if (in[0] != '\r' && in[0] != '\n') {
            out[w++] = escaped(in[0]);
            i = 1;
        }
    }
    for (;;) {
        // Only a line that begins with '=' can be the =yend line.
        if (line_start) {
            if (i == n) break;
            if (in[i] == '=') {
                const LineHead head = line_head(in + i, n - i, last);
                if (head == LineHead::EndLine) {
                    at_end_line = true;
                    break;
                }
                if (head == LineHead::TooShort) break;
            }
            line_start = false;
        }
        Scan::run(in, n, out, i, w);
        if (i == n) break;
        unsigned char c = in[i];
        if (c == '=') {
            if (i + 1 == n) {
                state.escape = !last;
                i = n;
                break;
            }
            c = in[i + 1];
            if (c != '\r' && c != '\n') {
                out[w++] = escaped(c);
                i += 2;
                continue;
            }
            ++i;  // an '=' that ends a line escapes nothing
        }
        // A line end: CR LF, LF or CR.
        ++i;
        if (c == '\r' && i < n && in[i] == '\n') ++i;
        line_start = true;
    }
    state.line_start = line_start;
    written = w;
    return i;
}

#if defined(__x86_64__)
/// yenc_decode_data with 16-byte SSE2 loads (every x86-64 CPU has them).
size_t decode_sse2(const unsigned char* in, size_t n, bool last, unsigned char* out, size_t& written,
                   YencDataState& state, bool& at_end_line);

/// yenc_decode_data with 32-byte AVX2 loads; only for CPUs that have AVX2.
size_t decode_avx2(const unsigned char* in, size_t n, bool last, unsigned char* out, size_t& written,
                   YencDataState& state, bool& at_end_line);
#endif

}  // namespace yenc_loop
