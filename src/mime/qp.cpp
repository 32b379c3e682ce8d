/*
 * Decodes quoted-printable text piece by piece, holding undecided bytes in QpState between calls.
 * The pieces of a line go through qp_decode_piece in order, then qp_line_end settles what is still
 * held and leaves the state empty for the next line.
 */
#include "mime/qp.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool qp_decode_piece(QpState& s, const char* in, size_t n, bool relaxed, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        const char c = in[i];
        if (!s.escape.empty()) {
            // A '=' followed by blanks may yet turn out a soft break at the line's end.
            if (s.escape.size() == 1 && is_blank(c)) {
                s.blanks += c;
                continue;
            }
            if (s.escape.size() == 1 && s.blanks.empty() && hex_value(c) >= 0) {
                s.escape += c;
                continue;
            }
            if (s.escape.size() == 2 && hex_value(c) >= 0) {
                // For "=4a" the escape holds "=4" and c is 'a': 4 * 16 + 10 = 74, the letter J.
                out += static_cast<char>(hex_value(s.escape[1]) * 16 + hex_value(c));
                s.escape.clear();
                continue;
            }
            if (!relaxed) return false;
            // The '=' came before the blanks, so this order restores the input as it stood.
            out += s.escape;
            out += s.blanks;
            s.escape.clear();
            s.blanks.clear();
            // The byte that broke the escape is read afresh.
        }
        if (is_blank(c)) {
            // Held until a later byte shows they are inside the line: "a b  " yields "a b".
            s.blanks += c;
        } else if (c == '=') {
            out += s.blanks;
            s.blanks.clear();
            s.escape.assign(1, '=');
        } else {
            out += s.blanks;
            s.blanks.clear();
            out += c;
        }
    }
    return true;
}

bool qp_line_end(QpState& s, bool relaxed, std::string& out, bool& ok) {
    ok = true;
    // Dropped before the test below, so "=" followed by blanks still counts as a soft break.
    s.blanks.clear();
    if (s.escape == "=") {
        s.escape.clear();
        return true;
    }
    if (!s.escape.empty()) {
        ok = relaxed;
        if (relaxed) out += s.escape;
        s.escape.clear();
    }
    return false;
}
