// The keyword lines of a yEnc article, read as raw bytes: CR LF, LF and a
// lone CR each end a line, and byte 26 and NUL are bytes like any other. The
// analysis pass finds an article's =ybegin line here; the engine reads its
// keyword lines here and leaves the data lines to the block decoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/stream.h"
#include "yenc/keywords.h"

/// The most bytes of a line that are kept; the rest of a longer line is
/// passed over, so that no line makes memory grow.
constexpr size_t YENC_LINE_KEPT = STREAM_READ_BLOCK;

/// Reads the next line of the raw stream `s` into `line`, without its line
/// end and with only its first YENC_LINE_KEPT bytes. False at the end.
bool yenc_read_line(Stream& s, std::string& line);

/// What counts of a line for every test: the bytes before its first NUL.
std::string_view yenc_judged(std::string_view line);

/// Reads the raw stream `s` from an article's top to its first line that
/// begins with "=ybegin " or "begin ", or is a full uuencoded data line ('M'
/// and 60 characters from 32 to 96). True when that line is a =ybegin line
/// with size= and name=; `begin` then holds its keywords.
bool yenc_find_begin(Stream& s, YencKeywords& begin);
