/*
 * Cuts a raw stream into lines wherever its blocks end, and looks for the line that settles
 * whether an article is yEnc. yenc_find_begin pulls lines through yenc_read_line, cuts them at a
 * NUL with yenc_judged and tests only what remains. The lines it reads are consumed, so a later
 * read goes on after the deciding line.
 */
#include "yenc/lines.h"

#include <algorithm>
#include <cstring>

#include "decode/uudecode.h"

namespace {

// Where the first line end in `bytes` stands, or bytes.size() when none does.
size_t line_end(std::string_view bytes) {
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    const size_t n = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) : bytes.size();
    // Only the bytes before the LF are searched, so the earlier line end wins: "ab\r\ncd" has its
    // LF at 3 and gives 2.
    const void* cr = std::memchr(bytes.data(), '\r', n);
    return cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - bytes.data()) : n;
}

bool is_full_uu_line(std::string_view line) {
    return line.size() == 61 && line[0] == 'M' && is_uu_text(line.data(), 61) != 0;
}

}  // namespace

bool yenc_read_line(Stream& s, std::string& line) {
    line.clear();
    std::string_view bytes = stream_peek(s, 1);
    if (bytes.empty()) return false;
    for (;;) {
        const size_t end = line_end(bytes);
        // Once the line is full this appends nothing, yet the loop still reads on to the line end.
        line.append(bytes.data(), std::min(end, YENC_LINE_KEPT - line.size()));
        if (end == bytes.size()) {
            stream_skip(s, bytes.size());
            bytes = stream_peek(s, 1);
            if (bytes.empty()) return true;
            continue;
        }
        stream_skip(s, end + 1);
        if (bytes[end] == '\r') {
            // The LF of a CR LF may stand in the next block.
            const std::string_view next = stream_peek(s, 1);
            if (!next.empty() && next[0] == '\n') stream_skip(s, 1);
        }
        return true;
    }
}

std::string_view yenc_judged(std::string_view line) { return line.substr(0, line.find('\0')); }

bool yenc_find_begin(Stream& s, YencKeywords& begin) {
    std::string line;
    while (yenc_read_line(s, line)) {
        const std::string_view judged = yenc_judged(line);
        if (judged.starts_with("=ybegin ")) {
            begin = yenc_parse_keywords(judged);
            // The first =ybegin line decides, even when it lacks size= or name=; `begin` is
            // overwritten in that case too.
            return begin.size.has_value() && begin.name.has_value();
        }
        if (judged.starts_with("begin ") || is_full_uu_line(judged)) return false;
    }
    return false;
}
