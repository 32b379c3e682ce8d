/*
 * Cuts bytes into lines, from memory or from a stream, with the same rules for line ends. The
 * stream reader gathers a line across blocks.
 */
#include "platform/raw_lines.h"

#include <algorithm>
#include <cstring>

std::string_view before_nul(std::string_view line) {
    const void* nul = std::memchr(line.data(), '\0', line.size());
    return nul == nullptr ? line : line.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - line.data()));
}

std::string_view next_raw_line(std::string_view& rest) {
    const size_t end = line_stop(rest.data(), 0, rest.size(), false);
    const std::string_view line = rest.substr(0, end);
    size_t taken = end;
    // "a\r\nb" has its end at 1 and gives up 3 bytes, leaving "b".
    if (end < rest.size()) taken += rest.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    rest.remove_prefix(taken);
    return line;
}

bool read_raw_line(Stream& s, std::string& line) {
    line.clear();
    std::string_view bytes = stream_peek(s, 1);
    if (bytes.empty()) return false;
    for (;;) {
        const size_t end = line_stop(bytes.data(), 0, bytes.size(), false);
        // Once the line is full this appends nothing, but the loop still runs on to the line's
        // end.
        line.append(bytes.data(), std::min(end, RAW_LINE_KEPT - line.size()));
        if (end == bytes.size()) {
            stream_skip(s, bytes.size());
            bytes = stream_peek(s, 1);
            // A last line without a line end still counts; the next call returns false.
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
