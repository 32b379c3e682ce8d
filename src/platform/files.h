// File services: the existence test before a write, deletion, and the
// same-file test that keeps a copy from overwriting its own source.
#pragma once

#include <string>

/// True when a file that could be replaced stands at `path`: anything but a
/// directory, a link followed (a link that points nowhere does not count).
bool file_exists(const std::string& path);

/// Removes the file at `path` (never a directory). Returns 0, or 1 on failure.
int delete_file(const std::string& path);

/// True when `a` and `b` name the same existing file (device and inode).
bool same_file(const std::string& a, const std::string& b);
