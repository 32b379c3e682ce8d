// Standard output, the screen of the program: unbuffered on a terminal,
// buffered when redirected, where a signal's handler writes out what is held
// before a last line of its own. Tests capture it into a string instead.
#pragma once

#include <string>
#include <string_view>

/// When set, screen output is appended here instead of going to standard output.
extern std::string* g_screen_capture;

/// True when the user's locale (LC_CTYPE) has UTF-8 as its character set.
extern bool g_screen_utf8;

/// Opens any closed standard descriptor on /dev/null, sets standard output's
/// buffering by whether it is a terminal, and sets g_screen_utf8.
void screen_setup();

/// Writes text to the screen; write errors are ignored.
void screen_write(std::string_view text);

/// Writes out what the screen holds.
void screen_flush();

/// From a signal's handler: writes out what the screen holds, then `line` on
/// a line of its own, with async-signal-safe calls only.
void screen_signal_line(std::string_view line);
