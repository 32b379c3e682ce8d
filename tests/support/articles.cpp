/*
 * Turns bytes into uuencoded or xxencoded lines, and lines into article text. xx_lines translates
 * the result of uu_lines, so both encodings share line lengths and padding. Lines carry no line
 * ends, so a slice of them can go to article, which adds the LF; split_at_lines instead cuts a
 * finished text through text_lines. No state is kept between calls.
 */
#include "support/articles.h"

#include <algorithm>

namespace {

// Zero becomes a backquote, so no line holds a space; a full line's count of 45 gives 'M' (32 + 45
// = 77).
char uu_char(unsigned v) { return v == 0 ? '`' : static_cast<char>(32 + (v & 63)); }

}  // namespace

std::vector<std::string> uu_lines(std::string_view name, std::string_view data) {
    std::vector<std::string> lines{"begin 644 " + std::string(name)};
    for (size_t at = 0; at < data.size(); at += 45) {
        size_t n = std::min<size_t>(45, data.size() - at);
        std::string line(1, uu_char(static_cast<unsigned>(n)));
        for (size_t i = 0; i < n; i += 3) {
            // Zeros pad a short last group, which still yields four characters; the count in front
            // tells how many bytes are real.
            unsigned char b[3] = {0, 0, 0};
            for (size_t k = 0; k < 3 && i + k < n; ++k) b[k] = static_cast<unsigned char>(data[at + i + k]);
            line += uu_char(b[0] >> 2);
            line += uu_char(((b[0] << 4) | (b[1] >> 4)) & 63);
            line += uu_char(((b[1] << 2) | (b[2] >> 6)) & 63);
            line += uu_char(b[2] & 63);
        }
        lines.push_back(line);
    }
    lines.emplace_back("`");
    lines.emplace_back("end");
    return lines;
}

std::string xx_line(std::string_view uu_line) {
    static constexpr std::string_view kXx = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string xx(uu_line);
    for (char& c : xx) {
        const auto u = static_cast<unsigned char>(c);
        // The mask folds backquote (96 - 32 = 64) onto 0, the same '+' as a space; 'M' gives index
        // 45, 'h'.
        if (u >= 32 && u <= 96) c = kXx[(u - 32) & 63];
    }
    return xx;
}

std::vector<std::string> xx_lines(std::string_view name, std::string_view data) {
    std::vector<std::string> lines = uu_lines(name, data);
    for (std::string& line : lines)
        if (!line.starts_with("begin ") && line != "end") line = xx_line(line);
    return lines;
}

std::string article(std::string_view subject, const std::vector<std::string>& body) {
    std::string text = "From: tester@example.org\nNewsgroups: alt.test\nSubject: " + std::string(subject) +
                       "\nMessage-ID: <1@example.org>\n\nA line of text above the data.\n";
    for (const std::string& line : body) text += line + "\n";
    return text;
}

std::vector<std::string> slice(const std::vector<std::string>& lines, size_t from, size_t to) {
    to = std::min(to, lines.size());
    return from >= to ? std::vector<std::string>{} : std::vector<std::string>(lines.begin() + from, lines.begin() + to);
}

std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.emplace_back(text.substr(at, end - at));
        // A final LF adds no empty line after it.
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> split_at_lines(std::string_view text, size_t parts, std::string_view eol) {
    const std::vector<std::string> lines = text_lines(text);
    std::vector<std::string> bodies;
    for (size_t k = 0; k < parts; ++k) {
        std::string body;
        // Neighbouring parts share a bound, so no line is lost or doubled: 10 lines in 3 parts
        // give 3, 3 and 4. With fewer lines than parts, some bodies are empty.
        for (size_t i = k * lines.size() / parts; i < (k + 1) * lines.size() / parts; ++i) {
            body += lines[i];
            body += eol;
        }
        bodies.push_back(body);
    }
    return bodies;
}

std::string test_bytes(size_t size, unsigned seed) {
    std::string out(size, '\0');
    // The + 1 keeps seed 0 off the zero state, which the shifts below never leave.
    unsigned x = seed * 2654435761u + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return out;
}
