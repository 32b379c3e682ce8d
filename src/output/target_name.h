// The rules for a file name that comes from an article (a begin line, a
// =ybegin line, MIME or BinHex headers): what it becomes before a file is
// made under it in the current folder, and which names can never be one.
#pragma once

#include <string>
#include <string_view>

/// Reduces a name from outside to its last component (what follows its last
/// '/' or '\'), so that no name from an article reaches beyond the current
/// folder, with every control byte (1 to 31, 127; NUL too) replaced by '_',
/// and a C1 control by one '_' (see console/control_bytes.h).
std::string safe_target_name(std::string_view name);

/// True for a name that can never be a new file in the current folder: empty, "." or "..".
bool names_no_file(std::string_view name);

/// The name an output is created ahead under, from the name its data gives
/// it: made safe; empty when that names no file.
std::string name_ahead(std::string_view found);
