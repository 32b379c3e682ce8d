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

/// Runs `start`, a library's start-up, with the environment naming the locale
/// `locale` (LC_ALL), and then gives the environment back: for a library that
/// takes what it needs of the locale from the environment, once, as it
/// starts. Only while the process has no thread but this one.
void start_library_under_locale(const char* locale, void (*start)());
