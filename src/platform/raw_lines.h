// Lines read as bytes, as the yEnc and MIME engines and the scans of the
// analysis read them: CR LF, LF and a lone CR each end a line, and byte 26 is
// a byte like any other. What counts of a line for every test is what stands
// before its first NUL, whatever the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/stream.h"

/// What counts of a line: the bytes before its first NUL.
std::string_view before_nul(std::string_view line);

/// The index of the first CR or LF (with `nul`, also NUL) in p[from..n), or
/// n; sixteen bytes a step, a compare with each of the three and one test.
inline size_t line_stop(const char* p, size_t from, size_t n, bool nul) {
    using Bytes16 [[gnu::vector_size(16)]] = uint8_t;
    const auto third = static_cast<uint8_t>(nul ? '\0' : '\n');
    size_t i = from;
    for (; i + 16 <= n; i += 16) {
        Bytes16 v;
        std::memcpy(&v, p + i, 16);
        auto hit = (v == static_cast<uint8_t>('\n')) | (v == static_cast<uint8_t>('\r')) | (v == third);
        uint64_t words[2];
        std::memcpy(words, &hit, sizeof words);
        if (words[0] != 0) return i + static_cast<size_t>(__builtin_ctzll(words[0])) / 8;
        if (words[1] != 0) return i + 8 + static_cast<size_t>(__builtin_ctzll(words[1])) / 8;
    }
    for (; i < n; ++i)
        if (p[i] == '\n' || p[i] == '\r' || p[i] == static_cast<char>(third)) return i;
    return n;
}

/// Takes the next line off the front of `rest` as read_raw_line reads a
/// stream (CR LF, LF or a lone CR ends it), and returns it without its end.
std::string_view next_raw_line(std::string_view& rest);

/// The most bytes of a line that read_raw_line keeps; the rest of a longer
/// line is passed over, so that no line makes memory grow.
constexpr size_t RAW_LINE_KEPT = STREAM_READ_BLOCK;

/// Reads the next line of the raw stream `s` into `line`, without its line
/// end and with only its first RAW_LINE_KEPT bytes. False at the end.
bool read_raw_line(Stream& s, std::string& line);
