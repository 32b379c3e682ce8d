// Standard output, the screen of the program: unbuffered on a terminal,
// buffered when redirected. Tests capture it into a string instead.
#pragma once

#include <string>
#include <string_view>

/// When set, screen output is appended here instead of going to standard output.
extern std::string* g_screen_capture;

/// Opens any closed standard descriptor on /dev/null, then sets standard
/// output's buffering by whether it is a terminal.
void screen_setup();

/// Writes text to the screen; write errors are ignored.
void screen_write(std::string_view text);

/// Flushes standard output.
void screen_flush();
