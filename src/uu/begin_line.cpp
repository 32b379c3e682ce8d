#include "uu/begin_line.h"

#include "output/output_file.h"
#include "platform/raw_lines.h"

namespace {

// The white space of formatted input in the C locale.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t skip_blanks(std::string_view s, size_t i) {
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

// A begin line's name that cannot be opened is reported as the open would report it.
constexpr InvalidName kInvalidName{"**ERROR** Cannot open \"%s\" for output!", false};

}  // namespace

std::string begin_line_name(std::string_view line) {
    // The line is read as a C string would be: a NUL byte ends it.
    line = before_nul(line);
    if (!line.starts_with("begin")) return std::string();
    size_t i = skip_blanks(line, 5);
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
    size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '7') ++i;
    if (i == digits) return std::string();  // no mode: nothing more is read
    size_t start = skip_blanks(line, i);
    size_t end = start;
    while (end < line.size() && !is_blank(line[end])) ++end;
    return std::string(line.substr(start, end - start));
}

std::string uu_output_name(std::string_view article) {
    while (!article.empty()) {
        const std::string_view line = next_raw_line(article);
        if (!line.starts_with("begin ")) continue;
        if (std::string name = begin_line_name(line); !name.empty()) return name;
    }
    return std::string();
}

uint16_t open_begin_line(std::string_view line, DecodeStatus& status) {
    if (open_named_output(begin_line_name(line), kInvalidName) != 0) {
        status = DECODE_FAILED;
        return 1;
    }
    status = DECODE_OPENED;
    return 0;
}
