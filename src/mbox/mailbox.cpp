// Most messages of an archive are discussion, so the search for encoded data
// runs over every line of nearly every message. One pass finds each line's
// end and its first NUL (which ends what is judged) sixteen bytes at a time,
// and a line is judged by its first byte and its length before anything
// else, which turns away almost every line of text at once.
#include "mbox/mailbox.h"

#include <cstring>

#include "console/flags.h"
#include "decode/uudecode.h"

namespace {

using Bytes16 [[gnu::vector_size(16)]] = uint8_t;

// The index of the first CR, LF or (with `nul`) NUL in p[from..n), or n.
size_t line_stop(const char* p, size_t from, size_t n, bool nul) {
    const auto zero = static_cast<uint8_t>(nul ? '\0' : '\n');
    size_t i = from;
    for (; i + 16 <= n; i += 16) {
        Bytes16 v;
        std::memcpy(&v, p + i, 16);
        auto hit = (v == static_cast<uint8_t>('\n')) | (v == static_cast<uint8_t>('\r')) | (v == zero);
        uint64_t words[2];
        std::memcpy(words, &hit, sizeof words);
        if (words[0] != 0) return i + static_cast<size_t>(__builtin_ctzll(words[0])) / 8;
        if (words[1] != 0) return i + 8 + static_cast<size_t>(__builtin_ctzll(words[1])) / 8;
    }
    for (; i < n; ++i)
        if (p[i] == '\n' || p[i] == '\r' || p[i] == static_cast<char>(zero)) return i;
    return n;
}

size_t line_end(const char* p, size_t from, size_t n) { return line_stop(p, from, n, false); }

// `line` holds no line end and no NUL.
bool is_encoded_line(std::string_view line, bool yenc) {
    return line.starts_with("begin ") || (yenc && line.starts_with("=ybegin ")) || line == "end" || is_data_line(line);
}

// Judges the whole lines of `bytes` (and, with `final`, an unfinished last
// one); `done` is where the first line not judged begins.
bool judge_lines(std::string_view bytes, bool final, size_t& done) {
    const bool yenc = (g_options & OPT_YENC) != 0;
    const char* p = bytes.data();
    size_t n = bytes.size();
    for (done = 0; done < n;) {
        size_t stop = line_stop(p, done, n, true);
        size_t end = stop < n && p[stop] == '\0' ? line_end(p, stop, n) : stop;
        if (end == n && !final) return false;
        if (is_encoded_line(std::string_view(p + done, stop - done), yenc)) return true;
        // CR LF is one line end.
        done = end + (end + 1 < n && p[end] == '\r' && p[end + 1] == '\n' ? 2 : 1);
    }
    done = n;
    return false;
}

}  // namespace

bool carries_encoded_data(std::string_view message) {
    size_t done = 0;
    return judge_lines(message, true, done);
}

bool carries_encoded_data(Stream& message, bool skip_envelope) {
    bool in_long_line = skip_envelope;  // passing over the rest of a line not to be judged
    for (;;) {
        std::string_view bytes = stream_peek(message, STREAM_READ_BLOCK);
        if (bytes.empty()) return false;
        const bool final = message.at_end;  // the stream's buffer holds all that is left
        if (in_long_line) {
            size_t end = line_end(bytes.data(), 0, bytes.size());
            in_long_line = end == bytes.size();
            stream_skip(message, in_long_line ? end : end + 1);
            continue;
        }
        size_t done = 0;
        if (judge_lines(bytes, final, done)) return true;
        if (final) return false;
        if (done == 0 && bytes.size() >= STREAM_READ_BLOCK) {
            // A line longer than the buffer: judged by what it holds, then passed over.
            if (judge_lines(bytes, true, done)) return true;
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
