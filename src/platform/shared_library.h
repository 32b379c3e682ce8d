// Libraries loaded when they are first needed, not when the program starts:
// a large library that only one switch uses then costs the other runs nothing.
#pragma once

/// The library `soname`, loaded on first call (later calls give the same
/// handle); null when it cannot be loaded.
void* load_library(const char* soname);

/// The address of `symbol` in `library` (a handle of load_library) or in one
/// of the libraries it needs; null when there is none.
void* library_symbol(void* library, const char* symbol);

/// Why the last load or lookup failed, as the system says it.
const char* library_error();
