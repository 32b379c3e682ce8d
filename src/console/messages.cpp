#include "console/messages.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/run_end.h"
#include "platform/screen.h"
#include "platform/stream.h"

const char* const STATUS_CLEAR = "\r                                                                              \r";

uint16_t g_last_ending = END_LINE;

namespace {

// A name or a line from outside may hold an escape sequence that rewrites the
// screen. The program's own texts hold no control byte but LF and CR, so the
// whole formatted text is made safe: every control byte but TAB, LF and CR
// becomes '?'. Eight bytes are looked at a step; only a step that holds a
// control byte is looked at byte by byte.
void make_visible(char* text, size_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kTop = kOnes * 0x80;
    for (size_t at = 0; at < n; at += 8) {
        const size_t step = n - at < 8 ? n - at : 8;
        uint64_t word = ~uint64_t{0};  // bytes beyond the text count as no control byte
        std::memcpy(&word, text + at, step);
        const uint64_t low = word & ~kTop;
        // A byte below 32 does not reach the top bit with 96 added; 127 does with 1.
        if (((~(low + kOnes * 0x60) | (low + kOnes)) & ~word & kTop) == 0) continue;
        for (size_t i = at; i < at + step; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127) text[i] = '?';
        }
    }
}

// The one place where a message is formatted and shown.
void show_formatted(uint16_t start, uint16_t ending, uint16_t report, const char* format, va_list given) {
    // Nothing is shown: a record for a report that is not there.
    if (ending == END_REPORT_ONLY && (report == 0 || !g_report)) return;
    // Most messages fit the stack buffer, so the out-of-memory message needs no allocation.
    char small[512];
    std::string large;
    std::string_view text;
    va_list args;
    va_copy(args, given);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < sizeof small) {
        make_visible(small, static_cast<size_t>(n));
        text = std::string_view(small, static_cast<size_t>(n));
    } else {
        large.resize(static_cast<size_t>(n) + 1);
        va_copy(args, given);
        std::vsnprintf(large.data(), large.size(), format, args);
        va_end(args);
        large.pop_back();
        make_visible(large.data(), large.size());
        text = large;
    }

    if (ending != END_REPORT_ONLY) {
        if (start == START_OVERWRITE)
            screen_write(STATUS_CLEAR);
        else if (start == START_FRESH && g_last_ending == END_OPEN)
            screen_write("\n");
        screen_write(text);
        if (ending == END_LINE) {
            screen_write("\n");
            g_last_ending = END_LINE;
        } else {
            g_last_ending = END_OPEN;
        }
    }
    if (report != 0 && g_report) {
        if (start != START_APPEND) stream_write(*g_report, "\n", 1);
        stream_write(*g_report, text);
    }
}

}  // namespace

uint16_t show_message(uint16_t start, uint16_t ending, uint16_t report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_formatted(start, ending, report, format, args);
    va_end(args);
    return 0;
}

void show_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_formatted(START_FRESH, END_LINE, 1, format, args);
    va_end(args);
}

uint16_t close_report() {
    if (stream_close(g_report) == 0) return 0;
    show_message(START_FRESH, END_LINE, 0, "%s", REPORT_INCOMPLETE);
    return 1;
}
