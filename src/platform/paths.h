// Path prefixes: a directory prefix is empty or ends in '/', and a full path
// is a prefix with a file name behind it.
#pragma once

#include <string>
#include <string_view>

/// Appends '/' to a non-empty directory that does not end in one.
std::string make_dir_prefix(std::string_view dir);

/// The directory part of a pattern, up to and including its last '/'.
std::string pattern_dir(std::string_view pattern);

/// The name part of a pattern, after its last '/'.
std::string_view pattern_name(std::string_view pattern);

/// What follows the last '/' or '\' of a name from outside.
std::string_view last_component(std::string_view name);
