// The uudecode engine's progress through one target, carried from part to
// part: the decode pass owns it, the engine and the begin line move it on.
#pragma once

#include <cstdint>

/// The decoder's progress through one target, carried from part to part.
using DecodeStatus = uint16_t;

constexpr DecodeStatus DECODE_SEEK_BEGIN = 1;  // no begin line seen yet
constexpr DecodeStatus DECODE_OPENED = 2;      // g_out open, no data line yet
constexpr DecodeStatus DECODE_IN_BODY = 3;     // full data lines being decoded
constexpr DecodeStatus DECODE_LAST_LINE = 4;   // short last line done; only "end" may follow
constexpr DecodeStatus DECODE_DONE = 5;        // end line seen
constexpr DecodeStatus DECODE_FAILED = 6;      // the target failed
