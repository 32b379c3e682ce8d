#include "mime/headers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "mime/base64.h"
#include "mime/libraries.h"
#include "platform/charset.h"

namespace {

// Folds ASCII letters only and ignores the locale, so header names compare alike everywhere and
// bytes above 127 pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Text past the limit is dropped without an error, so endless folded lines cannot grow a field:
// with 65530 bytes held, a line of 20 adds its first 6.
void append_kept(std::string& field, std::string_view text) {
    if (field.size() < MIME_FIELD_KEPT) field.append(text.substr(0, MIME_FIELD_KEPT - field.size()));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

const MimeLibraries& lib() { return mime_libraries(); }

GMimeParserOptions* parser_options() {
    // Created on the first call, then shared by all parses for the rest of the run.
    static GMimeParserOptions* const options = lib().parser_options_new();
    return options;
}

// Bytes that may stand in for others in what GMime parses: control bytes
// that a header value seldom holds. A byte is free when a value holds it
// neither as it is nor as an RFC 2231 %XX.
constexpr char kMarks[] = {0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 16, 17, 18, 19, 20};

bool holds_byte(std::string_view value, char c) {
    if (value.find(c) != std::string_view::npos) return true;
    static const char* const kHex = "0123456789ABCDEF";
    const auto u = static_cast<unsigned char>(c);
    const char digits[2] = {kHex[u >> 4], kHex[u & 15]};
    for (size_t at = 0; (at = value.find('%', at)) != std::string_view::npos; ++at)
        if (at + 2 < value.size() && lower(value[at + 1]) == lower(digits[0]) &&
            lower(value[at + 2]) == lower(digits[1]))
            return true;
    return false;
}

// The next free byte after those taken; NUL when none is left.
char free_mark(std::string_view value, std::string_view taken) {
    for (char c : kMarks)
        if (taken.find(c) == std::string_view::npos && !holds_byte(value, c)) return c;
    return '\0';
}

std::string percent_byte(char c) {
    char text[4];
    std::snprintf(text, sizeof text, "%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return text;
}

// A header value as GMime is given it. GMime decodes encoded words inside
// parameter values itself, but it guesses a charset it does not know and puts
// '?' for bytes that do not convert: so the opening "=?" of every word is
// hidden behind `word`, and the words are decoded here, where they keep their
// bytes. And GMime joins the RFC 2231 pieces of a file name in the order they
// stand, taking the charset from the first; ends the name at a NUL; and drops
// an incomplete character at its end: so the pieces are put in the order of
// their numbers (an empty piece 0 first when there is none, for only piece 0
// carries a charset), each NUL of the name stands as `nul`, and `end` follows
// its last byte. name_value undoes the marks.
struct Prepared {
    std::string text;
    char word = '\0';
    char nul = '\0';
    char end = '\0';
};

// One ';'-separated segment of a header value, and what it says of the file
// name: a plain value, the RFC 2231 value "name*", or piece "name*N"/"name*N*".
struct Segment {
    std::string text;
    enum class Kind : uint8_t { Other, Plain, Whole, Piece } kind = Kind::Other;
    uint32_t number = 0;    // of a piece
    bool extended = false;  // its value is %-encoded ("name*" or "name*N*")
};

// The segments of a value, split at the ';' that stand outside quoted strings.
std::vector<Segment> segments_of(std::string_view value) {
    std::vector<Segment> out(1);
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '\\' && i + 1 < value.size()) {
            out.back().text += c;
            out.back().text += value[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            out.emplace_back();
            continue;
        }
        out.back().text += c;
    }
    return out;
}

// What a segment after the first says of the parameter `name`.
void classify(Segment& s, std::string_view name) {
    const size_t eq = s.text.find('=');
    if (eq == std::string::npos) return;
    const std::string_view key = trimmed(std::string_view(s.text).substr(0, eq));
    if (key.size() < name.size() || !equal_blind(key.substr(0, name.size()), name)) return;
    std::string_view rest = key.substr(name.size());
    if (rest.empty()) {
        s.kind = Segment::Kind::Plain;
        return;
    }
    if (rest.front() != '*') return;
    rest.remove_prefix(1);
    s.extended = rest.ends_with('*') || rest.empty();
    if (rest.empty()) {
        s.kind = Segment::Kind::Whole;
        return;
    }
    if (rest.ends_with('*')) rest.remove_suffix(1);
    if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string_view::npos) {
        s.extended = false;
        return;
    }
    for (char c : rest) s.number = s.number * 10 + static_cast<uint32_t>(c - '0');
    s.kind = Segment::Kind::Piece;
}

// Where a segment's value begins: after its '=' and blanks, and its opening quote.
size_t value_start(const std::string& text) {
    size_t at = text.find('=') + 1;
    while (at < text.size() && is_blank(text[at])) ++at;
    return at < text.size() && text[at] == '"' ? at + 1 : at;
}

// Where a segment's value ends: before its closing quote, or after its last non-blank.
size_t value_end(const std::string& text) {
    const size_t at = value_start(text);
    if (at > 0 && text[at - 1] == '"') {
        for (size_t i = at; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == '"') {
                return i;
            }
        }
    }
    const std::string_view kept = trimmed(text);
    return static_cast<size_t>(kept.data() + kept.size() - text.data());
}

// True when an extended value's charset (before its first '\'') takes a NUL
// byte for a character of its own, as every charset but UTF-16 and UTF-32
// does, or is one iconv does not know (its bytes are kept): only then is a
// %00 in it a NUL of the name.
bool nul_stands_alone(const Segment& s) {
    const size_t at = value_start(s.text);
    const size_t quote = s.text.find('\'', at);
    if (quote == std::string::npos || quote == at) return true;
    const std::string bytes("\0\0\0a", 4);
    const std::optional<std::string> utf8 = convert_to_utf8(s.text.substr(at, quote - at), bytes);
    return !utf8 || *utf8 == bytes;
}

// A segment of the name with its marks: each NUL as `nul`, and each %00 of an
// extended value when `percent_nul`; `end` after its value when `last`.
void mark_segment(Segment& s, const Prepared& p, bool percent_nul, bool last) {
    if (p.nul != '\0') std::replace(s.text.begin(), s.text.end(), '\0', p.nul);
    if (s.extended && percent_nul && p.nul != '\0') {
        for (size_t at = 0; (at = s.text.find('%', at)) != std::string::npos;) {
            if (at + 2 >= s.text.size() || hex_digit(s.text[at + 1]) < 0 || hex_digit(s.text[at + 2]) < 0) {
                ++at;
                continue;
            }
            if (s.text[at + 1] == '0' && s.text[at + 2] == '0') s.text.replace(at, 3, percent_byte(p.nul));
            at += 3;
        }
    }
    if (last && p.end != '\0')
        s.text.insert(value_end(s.text), s.extended ? percent_byte(p.end) : std::string(1, p.end));
}

Prepared prepared(std::string_view value, std::string_view name) {
    Prepared p;
    if (value.find("=?") != std::string_view::npos) p.word = free_mark(value, "");
    p.nul = free_mark(value, std::string_view(&p.word, 1));
    const char taken[2] = {p.word, p.nul};
    p.end = free_mark(value, std::string_view(taken, 2));
    std::vector<Segment> others;
    std::vector<Segment> pieces;
    std::vector<Segment> segments = segments_of(value);
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) classify(segments[i], name);
        (segments[i].kind == Segment::Kind::Piece ? pieces : others).push_back(std::move(segments[i]));
    }
    for (Segment& s : others)
        if (s.kind != Segment::Kind::Other) mark_segment(s, p, nul_stands_alone(s), true);
    if (!pieces.empty()) {
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Segment& a, const Segment& b) { return a.number < b.number; });
        if (pieces.front().number != 0)
            pieces.insert(pieces.begin(), Segment{std::string(name) + "*0=\"\"", Segment::Kind::Piece, 0, false});
        const bool percent_nul = !pieces.front().extended || nul_stands_alone(pieces.front());
        for (size_t i = 0; i < pieces.size(); ++i) mark_segment(pieces[i], p, percent_nul, i + 1 == pieces.size());
    }
    // The pieces follow the other segments: GMime joins them wherever they stand.
    for (size_t i = 0; i < others.size(); ++i) p.text += (i > 0 ? ";" : "") + others[i].text;
    for (const Segment& s : pieces) p.text += ";" + s.text;
    if (p.word != '\0')
        for (size_t at = 0; (at = p.text.find("=?", at)) != std::string::npos; at += 2) p.text[at] = p.word;
    return p;
}

std::string shown_again(const char* value, char mark) {
    // A null value becomes an empty string, so a parameter that is present without a value differs
    // from a missing one, which is nullopt.
    std::string s(value != nullptr ? value : "");
    if (mark != '\0')
        for (char& c : s)
            if (c == mark) c = '=';
    return s;
}

// A parameter by name, in either case; an RFC 2231 form wins over the plain one.
GMimeParam* find_param(GMimeParamList* list, const char* name) {
    GMimeParam* plain = nullptr;
    const int n = list != nullptr ? lib().param_list_length(list) : 0;
    for (int i = 0; i < n; ++i) {
        GMimeParam* p = lib().param_list_parameter_at(list, i);
        if (lib().ascii_strcasecmp(lib().param_name(p), name) != 0) continue;
        // Returns at once, even if a plain form came earlier. Among plain ones the first is kept.
        if (lib().param_encoding_method(p) == GMIME_PARAM_ENCODING_METHOD_RFC2231) return p;
        if (plain == nullptr) plain = p;
    }
    return plain;
}

std::optional<std::string> param_value(GMimeParamList* list, const char* name, char word) {
    GMimeParam* p = find_param(list, name);
    if (p == nullptr) return std::nullopt;
    return shown_again(lib().param_value(p), word);
}

// A file name: an RFC 2231 value as GMime gives it (it keeps the bytes of a
// charset that does not convert), a plain one with its encoded words decoded.
std::optional<std::string> name_value(GMimeParamList* list, const char* name, const Prepared& prepared) {
    GMimeParam* p = find_param(list, name);
    if (p == nullptr) return std::nullopt;
    std::string value = shown_again(lib().param_value(p), prepared.word);
    if (prepared.end != '\0' && value.ends_with(prepared.end)) value.pop_back();
    if (prepared.nul != '\0')
        for (char& c : value)
            if (c == prepared.nul) c = '\0';
    if (lib().param_encoding_method(p) == GMIME_PARAM_ENCODING_METHOD_RFC2231) return value;
    return mime_decode_words(value);
}

bool is_token_char(char c) {
    // The cast makes bytes above 127 large instead of negative, so the range test rejects them. It
    // also rejects NUL, which strchr would otherwise find at the end of its list.
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

// RFC 2045: a type is a token, '/', a token.
bool parses_as_type(std::string_view v) {
    v = trimmed(v);
    size_t i = 0;
    while (i < v.size() && is_token_char(v[i])) ++i;
    if (i == 0 || i >= v.size() || v[i] != '/') return false;
    const size_t sub = ++i;
    while (i < v.size() && is_token_char(v[i])) ++i;
    return i > sub;
}

std::optional<uint32_t> part_count(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view t = trimmed(*text);
    // Five digits at most keep the sum within 99999, so it cannot overflow before the range test.
    // "00012" gives 12; "70000", "0" and the six-digit "000001" give nothing.
    if (t.empty() || t.size() > 5) return std::nullopt;
    uint32_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n < 1 || n > 65535) return std::nullopt;
    return n;
}

MimeEncoding encoding_of(std::string_view written) {
    const std::string e = lowered(written);
    // An empty field counts as Plain, like a missing one. The match is on the whole text, so a
    // known name with anything after it is Unknown.
    if (e.empty() || e == "7bit" || e == "8bit") return MimeEncoding::Plain;
    if (e == "binary") return MimeEncoding::Binary;
    if (e == "base64") return MimeEncoding::Base64;
    if (e == "quoted-printable") return MimeEncoding::QuotedPrintable;
    if (e == "x-uuencode" || e == "uuencode" || e == "x-uue") return MimeEncoding::Uuencode;
    return MimeEncoding::Unknown;
}

// Lets unique_ptr release GMime objects through the library table, on every way out of a scope.
template <typename T>
struct Unref {
    void operator()(T* p) const { lib().object_unref(p); }
};

// The bytes of an encoded word's text: Base64 ("B") or the Q encoding.
bool word_bytes(char method, std::string_view text, std::string& bytes) {
    bytes.clear();
    if (method == 'B' || method == 'b') {
        std::vector<unsigned char> out;
        // Bad Base64 makes encoded_word answer 0, so the word stays in the name as written.
        if (!base64_decode_text(text.data(), text.size(), out)) return false;
        bytes.assign(out.begin(), out.end());
        return true;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            bytes += ' ';
        } else if (c == '=' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            // Skips the two digits; the loop itself steps over the "=".
            i += 2;
        } else {
            bytes += c;
        }
    }
    return true;
}

// One encoded word "=?charset?method?text?=" at value[at..): its length and decoded bytes; 0 when none stands there.
size_t encoded_word(std::string_view value, size_t at, std::string& decoded) {
    if (value.substr(at, 2) != "=?") return 0;
    const size_t q1 = value.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 + 2 >= value.size() || value[q1 + 2] != '?') return 0;
    const char method = value[q1 + 1];
    if (std::strchr("BbQq", method) == nullptr) return 0;
    const size_t end = value.find("?=", q1 + 3);
    if (end == std::string_view::npos) return 0;
    const std::string_view text = value.substr(q1 + 3, end - q1 - 3);
    if (text.find_first_of(" \t") != std::string_view::npos) return 0;
    std::string charset(value.substr(at + 2, q1 - at - 2));
    charset.resize(std::min(charset.size(), charset.find('*')));  // RFC 2231 adds a language
    if (charset.empty() || !word_bytes(method, text, decoded)) return 0;
    const size_t length = end + 2 - at;
    const std::string cs = lowered(charset);
    // US-ASCII and UTF-8 come as they are, whether or not the bytes are valid.
    if (cs == "us-ascii" || cs == "ascii" || cs == "utf-8" || cs == "utf8") return length;
    // Bytes that do not convert are kept as they are.
    if (std::optional<std::string> utf8 = convert_to_utf8(charset, decoded)) decoded = std::move(*utf8);
    return length;
}

}  // namespace

void mime_header_line(MimeHeaderBlock& block, std::string_view line, bool starts) {
    // A folded line keeps its leading blank when joined. With no current field it is dropped,
    // since it continues a field that is not kept.
    if (!starts || (!line.empty() && is_blank(line[0]))) {
        if (block.current != nullptr) append_kept(*block.current, line);
        return;
    }
    // Cleared before anything else, so that folded lines after an unwanted, repeated or malformed
    // field cannot be added to the one before it.
    block.current = nullptr;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = trimmed(line.substr(0, colon));
    std::optional<std::string>* field = nullptr;
    if (equal_blind(name, "content-type")) {
        field = &block.content_type;
    } else if (equal_blind(name, "content-transfer-encoding")) {
        field = &block.transfer_encoding;
    } else if (equal_blind(name, "content-disposition")) {
        field = &block.disposition;
    } else if (equal_blind(name, "content-md5")) {
        field = &block.md5;
    }
    if (field == nullptr || field->has_value()) return;
    field->emplace();
    append_kept(**field, line.substr(colon + 1));
    // This points into the block itself, so the block must not be copied or moved while its lines
    // are still coming in.
    block.current = &**field;
}

std::string mime_decode_words(std::string_view value) {
    std::string out;
    std::string decoded;
    bool after_word = false;
    size_t blanks_from = std::string::npos;  // blanks that follow a word, dropped when another word follows
    for (size_t i = 0; i < value.size();) {
        const size_t length = encoded_word(value, i, decoded);
        if (length > 0) {
            if (after_word && blanks_from != std::string::npos) out.resize(blanks_from);
            out += decoded;
            i += length;
            after_word = true;
            blanks_from = std::string::npos;
            continue;
        }
        if (after_word && is_blank(value[i])) {
            if (blanks_from == std::string::npos) blanks_from = out.size();
        } else {
            after_word = false;
            blanks_from = std::string::npos;
        }
        out += value[i++];
    }
    return out;
}

MimeEntity mime_entity(const MimeHeaderBlock& block, bool in_digest) {
    MimeEntity e;
    if (in_digest) {
        e.type = "message";
        e.subtype = "rfc822";
    }
    if (block.content_type && parses_as_type(*block.content_type)) {
        const Prepared h = prepared(*block.content_type, "name");
        std::unique_ptr<GMimeContentType, Unref<GMimeContentType>> ct(
            lib().content_type_parse(parser_options(), h.text.c_str()));
        if (ct) {
            e.type = lowered(lib().content_type_media_type(ct.get()));
            e.subtype = lowered(lib().content_type_media_subtype(ct.get()));
            GMimeParamList* params = lib().content_type_parameters(ct.get());
            e.boundary = param_value(params, "boundary", h.word);
            e.name = name_value(params, "name", h);
            e.id = param_value(params, "id", h.word);
            e.number = part_count(param_value(params, "number", h.word));
            e.total = part_count(param_value(params, "total", h.word));
        }
    }
    if (block.disposition) {
        const Prepared h = prepared(*block.disposition, "filename");
        std::unique_ptr<GMimeContentDisposition, Unref<GMimeContentDisposition>> d(
            lib().content_disposition_parse(parser_options(), h.text.c_str()));
        if (d) {
            const char* kind = lib().content_disposition_disposition(d.get());
            e.attachment = kind != nullptr && lib().ascii_strcasecmp(kind, "attachment") == 0;
            std::optional<std::string> filename =
                name_value(lib().content_disposition_parameters(d.get()), "filename", h);
            if (filename) e.name = std::move(filename);
        }
    }
    if (block.transfer_encoding) {
        e.encoding_name = trimmed(*block.transfer_encoding);
        e.encoding = encoding_of(e.encoding_name);
    }
    if (block.md5) {
        const std::string_view text = trimmed(*block.md5);
        std::vector<unsigned char> bytes;
        if (base64_decode_text(text.data(), text.size(), bytes) && bytes.size() == 16) {
            e.md5.emplace();
            std::memcpy(e.md5->data(), bytes.data(), 16);
        } else {
            e.md5_unreadable = true;
        }
    }
    return e;
}

bool mime_is(const MimeEntity& e, std::string_view type, std::string_view subtype) {
    return e.type == type && (subtype == "*" || e.subtype == subtype);
}
