// Most messages of an archive are discussion, so the search for encoded data
// runs over every line of nearly every message. One pass finds each line's
// end and its first NUL (which ends what is judged) sixteen bytes at a time,
// and the tests that a line is put to look at its first byte and its length
// before anything else, which turns away almost every line of text at once.
#include "mbox/mailbox.h"

#include "platform/raw_lines.h"

namespace {

// Judges the whole lines of `bytes` (and, with `final`, an unfinished last
// one); `done` is where the first line not judged begins, or, when one
// passes, where that line begins.
bool judge_lines(std::string_view bytes, bool final, size_t& done, std::span<const LineTest> tests) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    for (done = 0; done < n;) {
        size_t stop = line_stop(p, done, n, true);
        size_t end = stop < n && p[stop] == '\0' ? line_stop(p, stop, n, false) : stop;
        if (end == n && !final) return false;
        const std::string_view line(p + done, stop - done);
        for (LineTest test : tests)
            if (test(line)) return true;  // `done` is where it begins
        // CR LF is one line end.
        done = end + (end + 1 < n && p[end] == '\r' && p[end + 1] == '\n' ? 2 : 1);
    }
    done = n;
    return false;
}

}  // namespace

bool message_has_line(std::string_view message, std::span<const LineTest> tests) {
    size_t done = 0;
    return judge_lines(message, true, done, tests);
}

bool message_has_line(Stream& message, bool skip_envelope, std::span<const LineTest> tests) {
    bool in_long_line = skip_envelope;  // passing over the rest of a line not to be judged
    for (;;) {
        std::string_view bytes = stream_peek(message, STREAM_READ_BLOCK);
        if (bytes.empty()) return false;
        const bool final = message.all_buffered();  // the stream's buffer holds all that is left
        if (in_long_line) {
            size_t end = line_stop(bytes.data(), 0, bytes.size(), false);
            in_long_line = end == bytes.size();
            stream_skip(message, in_long_line ? end : end + 1);
            continue;
        }
        size_t done = 0;
        if (judge_lines(bytes, final, done, tests)) {
            stream_skip(message, done);
            return true;
        }
        if (final) return false;
        if (done == 0 && bytes.size() >= STREAM_READ_BLOCK) {
            // A line longer than the buffer: judged by what it holds, then passed over.
            if (judge_lines(bytes, true, done, tests)) return true;
            in_long_line = true;
        }
        stream_skip(message, done);
    }
}

void skip_envelope(Stream& message) {
    for (;;) {
        std::string_view bytes = stream_peek(message, STREAM_READ_BLOCK);
        if (bytes.empty()) return;
        size_t nl = bytes.find('\n');
        if (nl != std::string_view::npos) {
            stream_skip(message, nl + 1);
            return;
        }
        stream_skip(message, bytes.size());
    }
}

std::string message_name(std::string_view file_name, uint32_t number) {
    std::string name(file_name);
    name += ':';
    name += std::to_string(number);
    return name;
}
