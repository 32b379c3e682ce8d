/*
 * Collects the few header fields MIME needs and turns them into a MimeEntity. mime_header_line is
 * called for the lines in order and unfolds each wanted field into a MimeHeaderBlock; when the
 * block is complete, mime_entity parses it, and missing or unusable fields leave defaults. GMime,
 * reached through the table that lib() returns, splits values into parameters, but encoded words
 * are hidden from it and decoded here by mime_decode_words, so that bytes of an unconvertible
 * charset survive.
 */
#include "mime/headers.h"

#include <iconv.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mime/base64.h"
#include "mime/libraries.h"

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

const MimeLibraries& lib() { return mime_libraries(); }

GMimeParserOptions* parser_options() {
    // Created on the first call, then shared by all parses for the rest of the run.
    static GMimeParserOptions* const options = lib().parser_options_new();
    return options;
}

// GMime decodes encoded words inside parameter values itself, but it guesses
// a charset it does not know and puts '?' for bytes that do not convert. So
// the opening "=?" of every word is hidden from it behind a byte that the
// value does not hold, and the words are decoded here, where they keep their
// bytes; each value read is given back its "=?".
struct Hidden {
    std::string text;
    // NUL means that nothing was hidden, and shown_again then changes nothing.
    char mark = '\0';
};

Hidden hide_words(std::string_view value) {
    Hidden h{std::string(value), '\0'};
    if (value.find("=?") == std::string_view::npos) return h;
    // The first candidate absent from the value becomes the mark, so turning it back cannot touch
    // a byte that was there before. Tab, LF and CR are left out because they count as white space
    // in a header. If every candidate occurs, the text goes on unhidden.
    for (int c : {0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 16, 17, 18, 19, 20}) {
        if (value.find(static_cast<char>(c)) != std::string_view::npos) continue;
        h.mark = static_cast<char>(c);
        // Only the "=" is replaced, so the length stays the same: "=?utf-8?Q?a?=" becomes 0x7F
        // followed by "?utf-8?Q?a?=".
        for (size_t at = 0; (at = h.text.find("=?", at)) != std::string::npos; at += 2) h.text[at] = h.mark;
        return h;
    }
    return h;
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

std::optional<std::string> param_value(GMimeParamList* list, const char* name, char mark) {
    GMimeParam* p = find_param(list, name);
    if (p == nullptr) return std::nullopt;
    return shown_again(lib().param_value(p), mark);
}

// A file name: an RFC 2231 value as GMime gives it (it keeps the bytes of a
// charset that does not convert), a plain one with its encoded words decoded.
std::optional<std::string> name_value(GMimeParamList* list, const char* name, char mark) {
    GMimeParam* p = find_param(list, name);
    if (p == nullptr) return std::nullopt;
    std::string value = shown_again(lib().param_value(p), mark);
    // Words are not decoded in an RFC 2231 value: its charset has been dealt with, and a "=?" in
    // it is part of the name.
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

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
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

// True when `bytes` in `charset` convert to UTF-8 without a loss.
bool converts(const std::string& charset, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // iconv_open fails with (iconv_t) -1, which is no pointer anything can point at.
    if (reinterpret_cast<intptr_t>(cd) == -1) return false;
    std::string in = bytes;
    // The converted text is thrown away; only success counts. If it outgrew this room, iconv would
    // report an error and the charset would count as not converting.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    // The second call, without input, writes out what a stateful charset still holds back, and
    // that can fail too.
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
                    iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
    iconv_close(cd);
    return ok;
}

// One encoded word "=?charset?method?text?=" at value[at..): its length and decoded bytes; 0 when none stands there.
size_t encoded_word(std::string_view value, size_t at, std::string& decoded) {
    // Needs `at` within the value, as substr throws beyond its end. For "=?iso-8859-1?Q?caf=E9?="
    // at 0, q1 is 12, the method stands at 13, the text runs from 15 to 20, `end` is 21 and the
    // length is 23.
    if (value.substr(at, 2) != "=?") return 0;
    const size_t q1 = value.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 + 2 >= value.size() || value[q1 + 2] != '?') return 0;
    const char method = value[q1 + 1];
    if (std::strchr("BbQq", method) == nullptr) return 0;
    // The search starts after the "?" that follows the method. In "=?utf-8?Q?=41?=" that "?" and
    // the "=" of the text would otherwise pass for the end of the word.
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
    if (!converts(charset, decoded)) return length;  // kept as its bytes
    // GMime gets the complete word, markup included, and a copy because it needs a terminated
    // string. A null result leaves the raw bytes in `decoded`.
    const std::string word(value.substr(at, length));
    std::unique_ptr<char, decltype(&g_free)> text_utf8(lib().header_decode_text(parser_options(), word.c_str()),
                                                       lib().free);
    if (text_utf8) decoded = text_utf8.get();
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
            // RFC 2047 drops blanks between two encoded words. They were written out at first, and
            // cutting back to blanks_from removes them: words for "a" and "b" with a space between
            // give "ab", while the word for "a" followed by a plain " b" gives "a b".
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
            // An ordinary character makes the blanks before it final.
            after_word = false;
            blanks_from = std::string::npos;
        }
        out += value[i++];
    }
    // A name is a C string wherever it goes: an encoded NUL ends it, as a NUL ends an RFC 2231 one.
    out.resize(std::min(out.size(), out.find('\0')));
    return out;
}

MimeEntity mime_entity(const MimeHeaderBlock& block, bool in_digest) {
    MimeEntity e;
    // A default only: a Content-Type that parses replaces both values below.
    if (in_digest) {
        e.type = "message";
        e.subtype = "rfc822";
    }
    if (block.content_type && parses_as_type(*block.content_type)) {
        const Hidden h = hide_words(*block.content_type);
        std::unique_ptr<GMimeContentType, Unref<GMimeContentType>> ct(
            lib().content_type_parse(parser_options(), h.text.c_str()));
        if (ct) {
            // GMime owns the strings and the parameter list, so everything is copied out before
            // `ct` is released at the end of this block.
            e.type = lowered(lib().content_type_media_type(ct.get()));
            e.subtype = lowered(lib().content_type_media_subtype(ct.get()));
            GMimeParamList* params = lib().content_type_parameters(ct.get());
            e.boundary = param_value(params, "boundary", h.mark);
            e.name = name_value(params, "name", h.mark);
            e.id = param_value(params, "id", h.mark);
            e.number = part_count(param_value(params, "number", h.mark));
            e.total = part_count(param_value(params, "total", h.mark));
        }
    }
    // Read after Content-Type so that "filename" replaces "name", even when it is empty. Without a
    // filename the earlier name stays.
    if (block.disposition) {
        const Hidden h = hide_words(*block.disposition);
        std::unique_ptr<GMimeContentDisposition, Unref<GMimeContentDisposition>> d(
            lib().content_disposition_parse(parser_options(), h.text.c_str()));
        if (d) {
            const char* kind = lib().content_disposition_disposition(d.get());
            e.attachment = kind != nullptr && lib().ascii_strcasecmp(kind, "attachment") == 0;
            std::optional<std::string> filename =
                name_value(lib().content_disposition_parameters(d.get()), "filename", h.mark);
            if (filename) e.name = std::move(filename);
        }
    }
    if (block.transfer_encoding) {
        // Kept as written, apart from outer blanks, for the message about an unknown encoding.
        e.encoding_name = trimmed(*block.transfer_encoding);
        e.encoding = encoding_of(e.encoding_name);
    }
    if (block.md5) {
        const std::string_view text = trimmed(*block.md5);
        std::vector<unsigned char> bytes;
        // An MD5 is exactly 16 bytes, or 24 Base64 characters with padding. Anything else counts
        // as no MD5, so the file is then written without a check instead of failing.
        if (base64_decode_text(text.data(), text.size(), bytes) && bytes.size() == 16) {
            e.md5.emplace();
            std::memcpy(e.md5->data(), bytes.data(), 16);
        }
    }
    return e;
}

bool mime_is(const MimeEntity& e, std::string_view type, std::string_view subtype) {
    return e.type == type && (subtype == "*" || e.subtype == subtype);
}
