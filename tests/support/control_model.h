// A model of the control bytes of a text from outside, for the tests: how a
// name from an article becomes a file name and how a message shows a text.
// It decodes each UTF-8 sequence to its code point and judges that, a way of
// its own beside the program's table of well-formed sequences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The code point of the well-formed UTF-8 sequence at s[i], its length in
/// `length`; -1 when none begins there.
inline long model_utf8_at(std::string_view s, size_t i, size_t& length) {
    const auto c = static_cast<unsigned char>(s[i]);
    length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > s.size()) return -1;
    long code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return -1;
        code = code << 6 | (b & 0x3F);
    }
    static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return -1;
    return code;
}

/// `s` with each control (0 to 31 but those in `kept`, 127 to 159) as
/// `mark`: a code point of a well-formed sequence when `utf8`, else a byte.
inline std::string model_marked(std::string_view s, char mark, std::string_view kept, bool utf8) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t length = 1;
        long code = utf8 ? model_utf8_at(s, i, length) : -1;
        if (code < 0) {
            length = 1;
            code = static_cast<unsigned char>(s[i]);
        }
        const bool control =
            (code < 32 && kept.find(static_cast<char>(code)) == std::string_view::npos) || (code >= 127 && code <= 159);
        if (control)
            out += mark;
        else
            out += s.substr(i, length);
        i += length;
    }
    return out;
}

/// A name from an article as the file name it gives (its directory part aside).
inline std::string model_file_name(std::string_view name) { return model_marked(name, '_', "", true); }

/// A text from outside as a message shows it, under a UTF-8 locale or another.
inline std::string model_shown(std::string_view text, bool utf8) { return model_marked(text, '?', "\t", utf8); }

/// True when `text` (messages with their line ends) holds nothing a terminal acts on.
inline bool model_shows_safely(std::string_view text, bool utf8) {
    return model_marked(text, '?', "\t\n", utf8) == text;
}
