// What the run keeps while it goes on: its counters, shown in the summary,
// and the error directory, given on the command line or asked for once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Run counters, shown in the summary.
extern uint16_t files_found;     // every file the search returned
extern uint16_t fatal_errors;    // inputs that failed to open in the analysis pass
extern uint16_t failed_targets;  // targets that failed in the decode pass

/// The error directory prefix (empty or ending in '/') and its length; a
/// copy's destination is written behind the prefix.
extern std::string g_error_dir;
extern size_t g_error_dir_len;

/// True once an article of the run is in the error directory (copied there,
/// or found there already): only then does the summary name the directory.
extern bool g_articles_in_error_dir;

/// Whether the articles of failed targets are copied: the command line
/// decides (an error directory given, or /c), else the first failed target's
/// question does, once.
enum class ErrorCopies : uint8_t { Ask, ToErrorDir, None };
extern ErrorCopies g_error_copies;
