// Builds uuencoded articles for end-to-end tests: the encoding of a file as
// lines, split into parts, each part wrapped in header lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The uuencoding of `data` as a file `name`: begin line, data lines, "`", "end".
std::vector<std::string> uu_lines(std::string_view name, std::string_view data);

/// An article: header lines with `subject`, a blank line, then `body` lines.
std::string article(std::string_view subject, const std::vector<std::string>& body);

/// Lines [from, to) of `lines`.
std::vector<std::string> slice(const std::vector<std::string>& lines, size_t from, size_t to);

/// Deterministic pseudo-random bytes.
std::string test_bytes(size_t size, unsigned seed);
