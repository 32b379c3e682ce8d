// The decoding of a whole full data line (45 bytes from 60 characters) with
// vector instructions, for CPUs that have them; the engine chooses at run time.
#pragma once

/// True when this CPU can run decode_full_line_ssse3.
bool full_line_vectors();

/// Decodes the 60 characters at `in` (read no further) into 45 bytes at
/// `out`, which needs room for 49: the last store writes four bytes to spare.
void decode_full_line_ssse3(const unsigned char* in, char* out);

/// The same for an xxencoded full data line; with `checked` the character
/// test of the strict levels has passed its first 59 characters.
void decode_full_xx_line_ssse3(const unsigned char* in, char* out, bool checked);

/// True when each of the first `n` (at least 16) characters of `text` is one
/// of the xx table's.
bool is_xx_text_ssse3(const char* text, int n);
