/*
 * Builds each message once as text and sends it to the screen, the report or both. The variadic
 * entry points hand their arguments to show_formatted, which has format_message copy the format's
 * own text and append_conversion rebuild each conversion as a small printf format of its own.
 * Formatting them one by one is what lets control bytes be marked in a text argument while the
 * format's own stay. g_last_ending carries the state of the screen line from one message to the
 * next, so that a fresh message knows whether a newline is due.
 */
#include "console/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <type_traits>

#include "console/control_bytes.h"
#include "platform/run_end.h"
#include "platform/screen.h"
#include "platform/stream.h"

const char* const STATUS_CLEAR = "\r                                                                              \r";

// Starts as END_LINE, so a first message with START_FRESH puts no empty line ahead of itself.
uint16_t g_last_ending = END_LINE;

namespace {

// A message's text. It is built in the caller's buffer on the stack while it
// fits, so that the out-of-memory message needs no allocation.
class MessageText {
public:
    // `buffer` stays the caller's and must outlive this object; small_ remembers it so that room()
    // can tell whether the text has moved out of it.
    MessageText(char* buffer, size_t size) : data_(buffer), cap_(size), small_(buffer) {}
    MessageText(const MessageText&) = delete;
    MessageText& operator=(const MessageText&) = delete;

    /// Room for `want` more bytes at the end, valid until the next call.
    char* room(size_t want) {
        // Grows at least twofold: with 500 of 512 bytes used, a wish for 32 needs 532, so the
        // capacity becomes 1024.
        if (size_ + want > cap_) {
            large_.resize(std::max(size_ + want, 2 * cap_));
            // Only the first move copies. Later the text already lives in large_, where resize
            // keeps it but may change its address, hence the new data_.
            if (data_ == small_) std::memcpy(large_.data(), small_, size_);
            data_ = large_.data();
            cap_ = large_.size();
        }
        return data_ + size_;
    }
    /// Counts `n` bytes written at room() as the text's.
    void grow(size_t n) { size_ += n; }
    // `bytes` must not point into this text, since room() may move it before the copy.
    void append(const char* bytes, size_t n) {
        std::memcpy(room(n), bytes, n);
        size_ += n;
    }
    size_t size() const { return size_; }
    /// Shows the control bytes of the text from `at` on as `marks` says.
    void mark_from(size_t at, const ControlMarks& marks) {
        size_ = at + mark_control_bytes(data_ + at, size_ - at, marks);
    }
    std::string_view view() const { return {data_, size_}; }

private:
    char* data_;
    size_t cap_;
    const char* small_;
    std::string large_;
    size_t size_ = 0;
};

// Tries with 32 bytes first. snprintf returns the full length without the NUL, so a result of 40
// means the text was cut, and a second call with 41 bytes writes it again from the same place, as
// grow() has not been called yet. The closing NUL is written but not counted.
template <typename T>
void append_printf(MessageText& out, const char* spec, T value) {
    constexpr size_t kRoom = 32;
    char* at = out.room(kRoom);
    const int n = std::snprintf(at, kRoom, spec, value);
    if (n < 0) return;
    if (static_cast<size_t>(n) >= kRoom) {
        const size_t room = static_cast<size_t>(n) + 1;
        std::snprintf(out.room(room), room, spec, value);
    }
    out.grow(static_cast<size_t>(n));
}

// Fills `digits` from its end: 407 puts '7', '0' and '4' at places 15, 14 and 13, and the last
// three bytes are appended. The do loop gives 0 its one digit.
void append_decimal(MessageText& out, unsigned value) {
    char digits[16];
    size_t n = 0;
    do {
        digits[sizeof digits - ++n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(digits + sizeof digits - n, n);
}

// `args` is a pointer so that the caller's list moves on with each va_arg. The type read must be
// the type passed; "h" and "hh" arguments arrive promoted to int, and the length kept in `spec`
// makes snprintf narrow them.
void append_signed(MessageText& out, const char* spec, std::string_view length, va_list* args) {
    if (length == "l") return append_printf(out, spec, va_arg(*args, long));
    if (length == "ll") return append_printf(out, spec, va_arg(*args, long long));
    if (length == "j") return append_printf(out, spec, va_arg(*args, intmax_t));
    if (length == "z") return append_printf(out, spec, va_arg(*args, std::make_signed_t<size_t>));
    if (length == "t") return append_printf(out, spec, va_arg(*args, ptrdiff_t));
    append_printf(out, spec, va_arg(*args, int));
}

void append_unsigned(MessageText& out, const char* spec, std::string_view length, va_list* args) {
    if (length == "l") return append_printf(out, spec, va_arg(*args, unsigned long));
    if (length == "ll") return append_printf(out, spec, va_arg(*args, unsigned long long));
    if (length == "j") return append_printf(out, spec, va_arg(*args, uintmax_t));
    if (length == "z") return append_printf(out, spec, va_arg(*args, size_t));
    if (length == "t") return append_printf(out, spec, va_arg(*args, std::make_unsigned_t<ptrdiff_t>));
    append_printf(out, spec, va_arg(*args, unsigned));
}

// Appends the conversion that `p` points at (just after its '%') with its
// argument; returns where the format goes on. What a text argument brings
// is shown by `marks`.
const char* append_conversion(MessageText& out, const char* p, va_list* args, const ControlMarks& marks) {
    char spec[64] = "%";
    size_t n = 1;
    // Leaves the last byte of `spec` for the NUL: n stops at 63, and further characters are
    // dropped.
    const auto put = [&](char c) {
        if (n + 1 < sizeof spec) spec[n++] = c;
    };
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) put(*p++);
    for (int field = 0; field < 2; ++field) {  // the width, then the precision
        if (field == 1) {
            if (*p != '.') break;
            put(*p++);
        }
        if (*p != '*') {
            while (*p >= '0' && *p <= '9') put(*p++);
            continue;
        }
        // The value of a '*' is written into `spec` as digits, so that snprintf later needs one
        // argument only: "%*d" with 12 becomes "%12d", and with -5 "%-5d", which printf reads as
        // left-justified.
        ++p;
        const int value = va_arg(*args, int);
        if (field == 1 && value < 0) {
            // Takes back the '.' that was put just before.
            --n;  // a negative precision is none
            continue;
        }
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", value);
        for (const char* d = digits; *d != '\0'; ++d) put(*d);
    }
    const char* length_at = p;
    while (*p != '\0' && std::strchr("hljztL", *p) != nullptr) put(*p++);
    const std::string_view length(length_at, static_cast<size_t>(p - length_at));
    const char type = *p;
    // The format ends inside a conversion. Returning the place of its NUL lets format_message find
    // no further '%' and stop.
    if (type == '\0') return p;
    put(*p++);
    spec[n] = '\0';
    // True for '%' and the letter alone: "%s" has n 2, "%5s" has 3. Such texts are copied without
    // a call of snprintf.
    const bool plain = n == 2;
    const size_t at = out.size();
    switch (type) {
        case 's':
            if (length == "l") {
                append_printf(out, spec, va_arg(*args, const wchar_t*));
            } else if (const char* text = va_arg(*args, const char*); plain && text != nullptr) {
                out.append(text, std::strlen(text));
            } else {
                append_printf(out, spec, text);
            }
            // Marked after formatting, so width and precision count the bytes as they came; a
            // two-byte C1 control shown by one mark leaves its field a byte shorter.
            out.mark_from(at, marks);
            break;
        case 'c':
            if (length == "l") {
                append_printf(out, spec, va_arg(*args, wint_t));
            } else {
                const auto c = static_cast<char>(va_arg(*args, int));
                if (plain)
                    out.append(&c, 1);
                else
                    append_printf(out, spec, c);
            }
            out.mark_from(at, marks);
            break;
        case 'd':
        case 'i': append_signed(out, spec, length, args); break;
        case 'u':
            if (plain) {
                append_decimal(out, va_arg(*args, unsigned));
                break;
            }
            [[fallthrough]];
        case 'o':
        case 'x':
        case 'X': append_unsigned(out, spec, length, args); break;
        case 'a':
        case 'A':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            if (length == "L")
                append_printf(out, spec, va_arg(*args, long double));
            else
                append_printf(out, spec, va_arg(*args, double));
            break;
        case 'p': append_printf(out, spec, va_arg(*args, void*)); break;
        // The pointer is still taken from the list, or the next conversion would read it as its
        // own argument.
        case 'n': va_arg(*args, void*); break;  // nothing is stored
        default: break;
    }
    return p;
}

// Formats `format`: its own text as it stands, each argument by its
// conversion; the `kept`-th conversion keeps its LF.
void format_message(MessageText& out, unsigned kept, const char* format, va_list* args) {
    const ControlMarks outside{'?', true, false, g_screen_utf8};
    ControlMarks keeping_lf = outside;
    keeping_lf.keep_lf = true;
    // Counts conversions from 1, so a `kept` of 0 matches none. "%%" is handled before the count:
    // in "100%% of %s" the "%s" is number 1.
    unsigned number = 0;
    for (const char* p = format;;) {
        const char* percent = std::strchr(p, '%');
        out.append(p, percent != nullptr ? static_cast<size_t>(percent - p) : std::strlen(p));
        if (percent == nullptr) return;
        p = percent + 1;
        if (*p == '%') {
            out.append(p++, 1);
            continue;
        }
        ++number;
        p = append_conversion(out, p, args, number == kept ? keeping_lf : outside);
    }
}

// The one place where a message is formatted and shown.
void show_formatted(unsigned kept, uint16_t start, uint16_t ending, uint16_t report, const char* format,
                    va_list given) {
    // Nothing is shown: a record for a report that is not there.
    if (ending == END_REPORT_ONLY && (report == 0 || !g_report)) return;
    char buffer[512];
    MessageText message(buffer, sizeof buffer);
    va_list args;
    // A va_list parameter may have decayed to a pointer where the type is an array, so its address
    // would have the wrong type; the address of a local copy can be passed on.
    va_copy(args, given);
    format_message(message, kept, format, &args);
    va_end(args);
    const std::string_view text = message.view();

    if (ending != END_REPORT_ONLY) {
        // START_FRESH adds a newline only after a message that left its line open; START_APPEND
        // adds nothing.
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
    // In the report the newline comes before a message, not after it, so a later START_APPEND can
    // still continue the line. `ending` has no effect here.
    if (report != 0 && g_report) {
        if (start != START_APPEND) stream_write(*g_report, "\n", 1);
        stream_write(*g_report, text);
    }
}

}  // namespace

uint16_t show_message(uint16_t start, uint16_t ending, uint16_t report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_formatted(0, start, ending, report, format, args);
    va_end(args);
    return 0;
}

uint16_t show_message_keeping_lf(unsigned kept, uint16_t start, uint16_t ending, uint16_t report, const char* format,
                                 ...) {
    va_list args;
    va_start(args, format);
    show_formatted(kept, start, ending, report, format, args);
    va_end(args);
    return 0;
}

void show_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    show_formatted(0, START_FRESH, END_LINE, 1, format, args);
    va_end(args);
}

uint16_t close_report() {
    if (stream_close(g_report) == 0) return 0;
    // Shown with `report` 0, on the screen alone, since the report is what has just been closed.
    show_message(START_FRESH, END_LINE, 0, "%s", REPORT_INCOMPLETE);
    return 1;
}
