// The one door for every message: the screen, with its status line that is
// overwritten in place, and the report file, one line per message.
#pragma once

#include <cstdint>

#include "platform/stream.h"

// How a message begins.
constexpr uint16_t START_OVERWRITE = 1;  // blank the status line first
constexpr uint16_t START_APPEND = 2;     // continue the current line
constexpr uint16_t START_FRESH = 4;      // begin on a line of its own

// How a message ends on the screen.
constexpr uint16_t END_OPEN = 1;         // leave the line open
constexpr uint16_t END_LINE = 4;         // end the line
constexpr uint16_t END_REPORT_ONLY = 8;  // nothing goes to the screen

/// Blanks the first 78 columns of the console line and returns to its start.
extern const char* const STATUS_CLEAR;

/// The ending of the last message that reached the screen (END_LINE or END_OPEN).
extern uint16_t g_last_ending;

/// Formats one message and shows it on the screen by `start` and `ending`,
/// and, when `report` is non-zero and a report is open, writes it to the report.
/// The format is the program's own text and shown as it stands; what a `%s`
/// or `%c` argument brings is text from outside, with every control byte but
/// TAB (LF and CR too, and the C1 controls) shown as '?'. Under a locale that
/// is not UTF-8 every byte 0x80 to 0x9F counts as one. Always returns 0.
uint16_t show_message(uint16_t start, uint16_t ending, uint16_t report, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/// show_message, with the LF of the `kept`-th conversion of the format
/// (counted from 1; 0: none) shown as it stands: a target name taken from a
/// subject line (a subject of blanks only names its target with its newline),
/// or a text of the program's own that ends its line.
uint16_t show_message_keeping_lf(unsigned kept, uint16_t start, uint16_t ending, uint16_t report, const char* format,
                                 ...) __attribute__((format(printf, 5, 6)));

/// Shows an error that fails a target or ends the run: on a line of its own
/// (START_FRESH, END_LINE), in the report too.
void show_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes out and closes the report. When a write to it failed, at any time
/// in the run, says so on the screen, on a line of its own, and returns 1;
/// else (no report included) returns 0.
uint16_t close_report();
