// The begin line: takes the output file's name from it and opens the output
// under that name, made safe, through the output module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uu/status.h"

/// Takes the name from a begin line (`line`, its newline removed): "begin",
/// white space, an octal mode, then the rest of the line less the blanks
/// (spaces and TABs) around it and a CR at its end; empty without a mode.
std::string begin_line_name(std::string_view line);

/// The name the first begin line of `article` (its bytes from the top) gives,
/// its lines read as the engine reads them; empty when none does.
std::string uu_output_name(std::string_view article);

/// Handles a begin line (newline removed): names and opens g_out. Returns 0
/// with the status DECODE_OPENED, or 1 with DECODE_FAILED.
uint16_t open_begin_line(std::string_view line, DecodeStatus& status);
