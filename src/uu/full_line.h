// The decoding of a whole full data line (45 bytes from 60 characters) with
// vector instructions, for CPUs that have them; the engine chooses at run time.
#pragma once

#include <cstddef>

/// True when this CPU can run decode_full_line_ssse3.
bool full_line_vectors();

/// Decodes the 60 characters at `in` (read no further) into 45 bytes at
/// `out`, which needs room for 49: the last store writes four bytes to spare.
void decode_full_line_ssse3(const unsigned char* in, char* out);

/// The same for an xxencoded full data line; with `checked` the character
/// test of the strict levels has passed its first 59 characters.
void decode_full_xx_line_ssse3(const unsigned char* in, char* out, bool checked);

/// Decodes the strict full uuencoded lines at the front of the `size` bytes
/// at `raw` (each 'M', 60 more characters from 32 to 96, then LF or CR LF),
/// at most `most` of them, 45 bytes each, into `out`, which needs room for
/// four bytes more. Returns the bytes they took and counts them in `lines`.
size_t decode_full_uu_lines_ssse3(const char* raw, size_t size, size_t most, char* out, size_t& lines);

/// True when each of the first `n` (at least 16) characters of `text` is one
/// of the xx table's.
bool is_xx_text_ssse3(const char* text, int n);
