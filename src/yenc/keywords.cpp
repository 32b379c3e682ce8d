/*
 * Splits a keyword line at its blanks and turns the values it knows into optional numbers, and on
 * a =ybegin line the rest of the line into the name. yenc_parse_keywords walks the words once and
 * looks keys up in a local table that points into the result. The two number parsers give up a
 * whole value at its first bad character, so a damaged value ends up unset, not partly read.
 */
#include "yenc/keywords.h"

#include "platform/raw_lines.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A decimal value of one or more digits that fits in 64 bits.
std::optional<uint64_t> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so that value * 10 + digit cannot wrap: at
        // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a digit 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A CRC of 1 to 8 hex digits, either case.
std::optional<uint32_t> parse_hex(std::string_view text) {
    // Eight digits fill the 32 bits, so the shift below never loses one; a ninth is refused even
    // when the first is a zero.
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value << 4 | digit;
    }
    return value;
}

// A key and where its value goes: a decimal one or a CRC.
struct Field {
    std::string_view key;
    std::optional<uint64_t>* decimal;
    std::optional<uint32_t>* crc;
    bool seen;  // the first occurrence has decided, well-formed or not
};

}  // namespace

YencKeywords yenc_parse_keywords(std::string_view line) {
    YencKeywords k;
    Field fields[] = {
        {"part", &k.part, nullptr, false},     {"total", &k.total, nullptr, false}, {"line", &k.line, nullptr, false},
        {"size", &k.size, nullptr, false},     {"begin", &k.begin, nullptr, false}, {"end", &k.end, nullptr, false},
        {"pcrc32", nullptr, &k.pcrc32, false}, {"crc32", nullptr, &k.crc32, false},
    };
    line = before_nul(line);
    size_t pos = 0;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    const bool begin_line = line.substr(0, pos) == "=ybegin";

    while (pos < line.size()) {
        if (is_blank(line[pos])) {
            ++pos;
            continue;
        }
        size_t stop = pos;
        while (stop < line.size() && !is_blank(line[stop])) ++stop;
        const std::string_view word = line.substr(pos, stop - pos);
        const size_t eq = word.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = word.substr(0, eq);
            const std::string_view value = word.substr(eq + 1);
            if (begin_line && key == "name") {
                // Cut from the line, not from the word, so that blanks inside the name stay:
                // "name=a b size=5" gives "a b size=5".
                std::string_view name = line.substr(pos + eq + 1);
                while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
                k.name = std::string(name);
                break;
            }
            for (Field& f : fields) {
                // With "size=x size=5" the first word sets `seen` and leaves the size unset; the
                // second is passed over here.
                if (f.key != key || f.seen) continue;
                f.seen = true;
                if (f.decimal != nullptr) *f.decimal = parse_decimal(value);
                if (f.crc != nullptr) *f.crc = parse_hex(value);
            }
        }
        pos = stop;
    }
    return k;
}
