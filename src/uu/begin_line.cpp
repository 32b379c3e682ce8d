#include "uu/begin_line.h"

#include "output/output_file.h"
#include "platform/raw_lines.h"

namespace {

// The white space of formatted input in the C locale, which may stand
// between "begin" and the mode.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The blanks around a name.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A begin line's name that cannot be opened is reported as the open would report it.
constexpr InvalidName kInvalidName{"**ERROR** Cannot open \"%s\" for output!", false};

}  // namespace

std::string begin_line_name(std::string_view line) {
    // The line is read as a C string would be: a NUL byte ends it.
    line = before_nul(line);
    if (!line.starts_with("begin")) return std::string();
    size_t i = 5;
    while (i < line.size() && is_space(line[i])) ++i;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
    const size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '7') ++i;
    if (i == digits) return std::string();  // no mode: no name
    // The name is the rest of the line, blanks inside it included, less the
    // blanks around it and first the CR of a CR LF line.
    while (i < line.size() && is_blank(line[i])) ++i;
    std::string_view name = line.substr(i);
    if (name.ends_with('\r')) name.remove_suffix(1);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    return std::string(name);
}

std::string uu_output_name(std::string_view article) {
    // Lines as the engine reads a begin line: up to an LF, the CR before it dropped, whole.
    while (!article.empty()) {
        const size_t end = article.find('\n');
        std::string_view line = article.substr(0, end);
        article.remove_prefix(end == std::string_view::npos ? article.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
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
