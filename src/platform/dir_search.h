// Directory search: the regular files of a pattern's directory whose names
// match its name part ('*' and '?', letter case ignored), in byte order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// True when `name` matches the wildcard `pattern`, ignoring letter case.
/// A pattern ending in ".*" also matches a name without a dot that matches
/// what stands before the ".*".
bool wildcard_match(std::string_view pattern, std::string_view name);

/// The names (without directory) of the regular files, links followed, in the
/// pattern's directory that match its name part. Names beginning with '.' are
/// never returned. Sorted in ascending byte order; empty when the directory
/// cannot be read. The names live for the whole run. Sets `*links` when one
/// of them is a link, or of a kind the directory does not tell.
std::vector<const char*> find_files(std::string_view pattern, bool* links = nullptr);
