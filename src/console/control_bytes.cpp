#include "console/control_bytes.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kTop = kOnes * 0x80;

bool is_plain(unsigned char c) { return c >= 32 && c < 127; }

// The length of the run of plain ASCII bytes (32 to 126) that text[0, n)
// begins with. Eight bytes are looked at a step: a byte below 32 does not
// reach the top bit with 96 added, 127 does with 1, and a byte of 128 or
// more has it already; only the step that holds such a byte goes byte by byte.
size_t plain_run(const char* text, size_t n) {
    size_t at = 0;
    for (; at + 8 <= n; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text + at, 8);
        const uint64_t low = word & ~kTop;
        if (((((~(low + kOnes * 0x60) | (low + kOnes)) & ~word) | word) & kTop) != 0) break;
    }
    while (at < n && is_plain(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

}  // namespace

size_t utf8_sequence_length(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    // The lead byte gives the length and the range of the second byte; every later byte is 80 to BF.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (in(b0, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(b0, 0xE0, 0xEF)) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;   // no overlong form
        if (b0 == 0xED) high = 0x9F;  // no surrogate
    } else if (in(b0, 0xF0, 0xF4)) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;   // no overlong form
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < length || !in(static_cast<unsigned char>(s[1]), low, high)) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!in(static_cast<unsigned char>(s[i]), 0x80, 0xBF)) return 0;
    return length;
}

size_t mark_control_bytes(char* text, size_t n, const ControlMarks& marks) {
    size_t from = plain_run(text, n);
    size_t to = from;
    while (from < n) {
        const auto c = static_cast<unsigned char>(text[from]);
        size_t length = 1;
        bool control = false;
        if (c < 0x80) {
            control = !is_plain(c) && !(c == '\t' && marks.keep_tab) && !(c == '\n' && marks.keep_lf);
        } else if (const size_t sequence = marks.utf8 ? utf8_sequence_length({text + from, n - from}) : 0;
                   sequence == 0) {
            control = c <= 0x9F;  // taken byte by byte, or no part of a well-formed sequence
        } else {
            length = sequence;
            control = c == 0xC2 && static_cast<unsigned char>(text[from + 1]) <= 0x9F;
        }
        if (control) {
            text[to++] = marks.mark;
        } else {
            std::memmove(text + to, text + from, length);
            to += length;
        }
        from += length;
        const size_t run = plain_run(text + from, n - from);
        std::memmove(text + to, text + from, run);
        from += run;
        to += run;
    }
    return to;
}
