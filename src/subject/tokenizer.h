// Splits subject text into tokens of a requested class and reads decimal
// numbers. Character classes are fixed ASCII, independent of any locale.
#pragma once

#include <cstdint>

constexpr uint16_t TOKEN_WORD = 1;    ///< letters, digits and ! @ # $ % _ - .
constexpr uint16_t TOKEN_NUMBER = 2;  ///< digits; a token starting with a letter is read as a word
constexpr uint16_t TOKEN_ALPHA = 3;   ///< letters; a token starting with a digit is read as a word

/// Longest run of class characters that makes a token; `out` needs one byte more.
constexpr uint16_t TOKEN_MAX = 101;

/// Reads the next token of `token_class` past spaces into `out`; 1 at the end (out unchanged) or on a run over
/// TOKEN_MAX (out empty).
uint16_t next_token(const char*& cursor, char* out, uint16_t token_class);

/// Sets `out` to `text` modulo 65536 when it is nothing but decimal digits; otherwise returns 1.
uint16_t parse_decimal(const char* text, uint16_t& out);
