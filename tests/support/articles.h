// Builds uuencoded articles for end-to-end tests: the encoding of a file as
// lines, split into parts, each part wrapped in header lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The uuencoding of `data` as a file `name`: begin line, data lines, "`", "end".
std::vector<std::string> uu_lines(std::string_view name, std::string_view data);

/// A uuencoded line as xxencode writes it: each character of codes 32 to 96
/// for the xxencode character of the same value; others, which stand for 0
/// in both, as they are.
std::string xx_line(std::string_view uu_line);

/// The xxencoding of `data` as a file `name`: uu_lines with its data lines in xxencode's alphabet.
std::vector<std::string> xx_lines(std::string_view name, std::string_view data);

/// An article: header lines with `subject`, a blank line, then `body` lines.
std::string article(std::string_view subject, const std::vector<std::string>& body);

/// Lines [from, to) of `lines`.
std::vector<std::string> slice(const std::vector<std::string>& lines, size_t from, size_t to);

/// The lines of `text`, each ended by LF (the last may lack it), without their LF.
std::vector<std::string> text_lines(std::string_view text);

/// `text` cut at line ends into `parts` bodies of about as many lines each,
/// every line ended by `eol`.
std::vector<std::string> split_at_lines(std::string_view text, size_t parts, std::string_view eol = "\n");

/// Deterministic pseudo-random bytes.
std::string test_bytes(size_t size, unsigned seed);
