// Base64 bodies of MIME attachments (RFC 2045, section 6.8), decoded a line
// at a time straight from the input's block buffer: whole groups of four go
// through vector code chosen for the CPU at run time, and the line decoder
// deals with what the groups leave over (a group cut by a line end, the
// padding, blanks at a line's end and bytes outside the alphabet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Room `out` needs beyond 3 bytes per 4 characters: the vector stores write ahead.
constexpr size_t BASE64_OUT_SLACK = 32;

/// One implementation of the group decoder, named after the instructions it uses.
struct Base64Kernel {
    const char* name;
    /// Decodes the groups of four alphabet characters at the start of in[0..n)
    /// into `out` (3 bytes per group, BASE64_OUT_SLACK to spare), up to the first
    /// group that holds any other byte or is cut by the end; returns the
    /// characters decoded, a multiple of 4.
    size_t (*decode)(const unsigned char* in, size_t n, unsigned char* out);
};

/// The implementations that this build holds and this CPU can run, "portable"
/// first; base64_decode_groups uses the last of them.
std::vector<Base64Kernel> base64_kernels();

/// The group decoder of the last of base64_kernels().
size_t base64_decode_groups(const unsigned char* in, size_t n, unsigned char* out);

/// What the line decoder carries from one piece of a body to the next.
struct Base64State {
    uint32_t bits = 0;    ///< the six-bit values of an unfinished group
    uint8_t count = 0;    ///< how many it holds (0 to 3)
    bool padded = false;  ///< a '=' was seen
    bool blank = false;   ///< blanks were seen on this line: only blanks may follow (strict)
};

/// Decodes in[0..n), a data line or a piece of one (no line end), into `out`
/// (room for n / 4 * 3 + BASE64_OUT_SLACK); `written` receives the bytes
/// stored. Strict (`relaxed` false): false at a byte outside the alphabet
/// other than blanks at the line's end, or data after the padding; relaxed:
/// such bytes are skipped and all that follows the padding is ignored.
bool base64_decode_piece(Base64State& s, const char* in, size_t n, bool relaxed, unsigned char* out, size_t& written);

/// Tells the decoder that a line has ended.
inline void base64_line_end(Base64State& state) { state.blank = false; }

/// At the body's end: stores the bytes of a group that the padding left out
/// (relaxed: also of one cut short) into `out` (room for 2) and says whether
/// the characters came out at a multiple of 4 (always true when relaxed).
bool base64_finish(Base64State& state, bool relaxed, unsigned char* out, size_t& written);

/// The bytes of a short base64 text such as a Content-MD5 value, blanks
/// ignored; false when it is not strict base64.
bool base64_decode_text(const char* in, size_t n, std::vector<unsigned char>& bytes);
