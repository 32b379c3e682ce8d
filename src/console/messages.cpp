#include "console/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/screen.h"

const char* const STATUS_CLEAR = "\r                                                                              \r";

uint16_t g_last_ending = END_LINE;
StreamSlot g_in;
StreamSlot g_out;
StreamSlot g_report;

namespace {

// A name or a line from outside may hold an escape sequence that rewrites the
// screen. The program's own texts hold no control byte but LF and CR, so the
// whole formatted text is made safe: every control byte but TAB, LF and CR
// becomes '?'.
void make_visible(char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127) text[i] = '?';
    }
}

}  // namespace

uint16_t show_message(uint16_t start, uint16_t ending, uint16_t report, const char* format, ...) {
    // Most messages fit the stack buffer, so the out-of-memory message needs no allocation.
    char small[512];
    std::string large;
    std::string_view text;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < sizeof small) {
        make_visible(small, static_cast<size_t>(n));
        text = std::string_view(small, static_cast<size_t>(n));
    } else {
        large.resize(static_cast<size_t>(n) + 1);
        va_start(args, format);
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
    return 0;
}
