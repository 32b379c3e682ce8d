// The command-line switches, which set the option flags, and the usage text:
// the run's own switches and those of the formats in the list, in the order
// of their names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/flags.h"

/// The usage text: the usage line, then one line per switch, each ending in a line end.
extern const std::string USAGE_TEXT;

/// The lines --help writes after the usage text: what the exit codes mean.
extern const char* const EXIT_STATUS_TEXT;

/// Takes the switches (arguments beginning with '/' or '-' that are not paths,
/// a lone '-' being a plain argument) out of `args`, ORing their bits into
/// g_options. Entry 0 is the program name and stays; "--" is removed and ends
/// the switches. Returns 0, or 1 at the first unknown or malformed switch.
uint16_t parse_options(std::vector<std::string>& args);
