// Directory search: the regular files of a pattern's directory whose names
// match its name part ('*' and '?', letter case ignored), in byte order.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

/// A file's identity: its device and inode.
using FileId = std::pair<dev_t, ino_t>;

/// True when `name` matches the wildcard `pattern`, ignoring letter case.
/// A pattern ending in ".*" also matches a name without a dot that matches
/// what stands before the ".*".
bool wildcard_match(std::string_view pattern, std::string_view name);

/// The names (without directory) of the regular files, links followed, in the
/// pattern's directory that match its name part. Names beginning with '.' are
/// never returned. Sorted in ascending byte order; empty when the directory
/// cannot be read. `ids`, when given, receives each name's device and inode,
/// in the same order, so that a caller can tell a file it has seen before.
std::vector<std::string> find_files(std::string_view pattern, std::vector<FileId>* ids = nullptr);
