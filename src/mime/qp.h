// Quoted-printable bodies (RFC 2045, section 6.7), decoded a line at a time:
// "=XX" in either case, blanks at a line's end dropped, and a '=' that then
// ends the line joins it to the next (a soft line break). The caller writes
// the hard line ends, in the form the body's type asks for.
#pragma once

#include <cstddef>
#include <string>

/// What the decoder carries from one piece of a line to the next.
struct QpState {
    std::string blanks;  ///< blanks not yet known to be inside the line
    std::string escape;  ///< a '=' and what followed it, not yet complete
};

/// Decodes in[0..n), a line or a piece of one (no line end), appending the
/// bytes to `out`. A malformed escape gives false (strict), or is kept as it
/// stands (`relaxed`).
bool qp_decode_piece(QpState& state, const char* in, size_t n, bool relaxed, std::string& out);

/// At the line's end: drops its trailing blanks; true when a '=' ends it (a
/// soft break, no line end to write). A malformed escape gives `ok` false
/// (strict), or is kept in `out` (relaxed).
bool qp_line_end(QpState& state, bool relaxed, std::string& out, bool& ok);
