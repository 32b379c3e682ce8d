// A small yEnc encoder for the tests and the benchmark, written from the
// format's rules alone: the decoder's round trips go through it, and its
// option to escape every byte reaches the escape of each of the 256 values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Which bytes the encoder escapes.
enum class YencEscapes {
    Usual,  // NUL, LF, CR and '=', and TAB and blank at a line's ends and '.' at its start, as posters do
    All,    // every byte that may be: not the two whose escaped form would be a line end
};

/// `data` as yEnc data lines of `line` characters (one more where an escape
/// pair ends a line), each ended by `line_end`; no line for empty data.
inline std::string yenc_encode_lines(std::string_view data, size_t line = 128, std::string_view line_end = "\r\n",
                                     YencEscapes escapes = YencEscapes::Usual) {
    std::string out;
    out.reserve(data.size() + data.size() / 16 + 64);
    size_t column = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const auto e = static_cast<unsigned char>(static_cast<unsigned char>(data[i]) + 42);
        const bool at_end = column + 1 >= line || i + 1 == data.size();
        const auto escaped = static_cast<unsigned char>(e + 64);
        bool escape = e == 0 || e == '\n' || e == '\r' || e == '=' ||
                      (escapes == YencEscapes::All && escaped != '\n' && escaped != '\r');
        if ((e == '\t' || e == ' ') && (column == 0 || at_end)) escape = true;
        if (e == '.' && column == 0) escape = true;
        if (escape) {
            out += '=';
            out += static_cast<char>(escaped);
            column += 2;
        } else {
            out += static_cast<char>(e);
            column += 1;
        }
        if (column >= line) {
            out += line_end;
            column = 0;
        }
    }
    if (column > 0) out += line_end;
    return out;
}
