// The lines of a BinHex article: what of a line is judged, which lines are
// BinHex lines, the engine's line reader, and the scan by which the analysis
// pass tells a BinHex article.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/stream.h"

/// What a start line begins with (encoders differ in what follows).
constexpr std::string_view BINHEX_START_LINE = "(This file must be converted";

/// The characters of a full data line, the first line's ':' counted.
constexpr size_t BINHEX_FULL_LINE = 64;

/// The most bytes of a line that are kept; a longer line is passed over
/// whole and is never a data line, so that no line makes memory grow.
constexpr size_t BINHEX_LINE_KEPT = STREAM_READ_BLOCK;

/// `line` less the blanks (space, TAB) and CRs at its end.
std::string_view binhex_trimmed(std::string_view line);

/// What counts of a line for every test: the bytes before its first NUL,
/// less the blanks (space, TAB) and CRs at their end.
std::string_view binhex_judged(std::string_view line);

/// True when `line` (without its line end) is a BinHex line at the run's
/// checking level, judged as binhex_judged gives it: table characters only
/// after an optional opening ':', either 64 characters with that ':' (32 or
/// more under /r1 and /r2) or any number ended by a closing ':'.
bool is_binhex_line(std::string_view line);

/// Reads the next line of the text stream `s` (ended by LF) without its line
/// end: `line` views the stream's buffer, or `spill` when the line crosses the
/// buffer's end, and stays valid until the next read. At most
/// BINHEX_LINE_KEPT bytes of it are kept; `cut` tells whether it held more.
/// False at the end.
bool binhex_read_line(Stream& s, std::string& spill, std::string_view& line, bool& cut);

/// True for a line (before its first NUL) where a BinHex article's text
/// begins, as a scan of the article from its top stops at it: the start line,
/// or a BinHex line.
bool binhex_starts_data(std::string_view line);
