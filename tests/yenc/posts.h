// yEnc posts as posters write them, for the end-to-end tests: a file whole
// or in parts, with the =ybegin, =ypart and =yend lines and the CRCs around
// the data lines of the test encoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "yenc/crc32.h"
#include "yenc/encoder.h"

/// A CRC-32 as the =yend line writes it: eight lower-case hex digits.
inline std::string yenc_crc_text(uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

inline uint32_t yenc_crc_of(std::string_view bytes) { return yenc_crc32(0, bytes.data(), bytes.size()); }

/// The yEnc posts of `file` under `name`: lines of 128 ended by `eol`, a
/// single post for `parts` 0, else that many parts, each with its byte range
/// and CRC and the file's CRC on every =yend line.
inline std::vector<std::string> yenc_posts(const std::string& name, const std::string& file, size_t parts,
                                           const std::string& eol = "\r\n") {
    const std::string size = std::to_string(file.size());
    const std::string crc = yenc_crc_text(yenc_crc_of(file));
    if (parts == 0)
        return {"=ybegin line=128 size=" + size + " name=" + name + eol + yenc_encode_lines(file, 128, eol) +
                "=yend size=" + size + " crc32=" + crc + eol};
    std::vector<std::string> posts;
    const size_t per = (file.size() + parts - 1) / parts;
    for (size_t k = 1; k <= parts; ++k) {
        const std::string piece = file.substr(std::min(file.size(), (k - 1) * per), per);
        const std::string number = std::to_string(k);
        posts.push_back("=ybegin part=" + number + " total=" + std::to_string(parts) + " line=128 size=" + size +
                        " name=" + name + eol + "=ypart begin=" + std::to_string((k - 1) * per + 1) +
                        " end=" + std::to_string((k - 1) * per + piece.size()) + eol +
                        yenc_encode_lines(piece, 128, eol) + "=yend size=" + std::to_string(piece.size()) +
                        " part=" + number + " pcrc32=" + yenc_crc_text(yenc_crc_of(piece)) + " crc32=" + crc + eol);
    }
    return posts;
}
