// A model of the quoting of "From " lines inside mailbox messages, for the
// unit tests and the fuzz targets alike: written line by line, a way of its
// own beside the program's block-at-a-time unquoting.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

/// The unquoting rule line by line: one or more '>' and then "From " lose a '>'.
inline std::string mbox_model_unquote(std::string_view message) {
    std::string out;
    for (size_t at = 0; at < message.size();) {
        size_t end = std::min(message.find('\n', at), message.size() - 1) + 1;
        std::string_view line = message.substr(at, end - at);
        size_t quotes = line.find_first_not_of('>');
        if (quotes != 0 && quotes != std::string_view::npos && line.substr(quotes).starts_with("From "))
            line.remove_prefix(1);
        out += line;
        at = end;
    }
    return out;
}
