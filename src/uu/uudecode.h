// The uudecode engine: reads one part's lines, checks each against the data
// line format at the strictness of /r1 and /r2, writes the decoded bytes to
// g_out, and carries its progress to the target's next part in a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/stream.h"
#include "uu/data_line.h"
#include "uu/status.h"

/// The most characters of a line the engine reads at a time: the rest of a
/// longer line is read as a line of its own.
constexpr size_t UU_READ_CHARS = 199;

/// What the engine carries through one target: its status and the alphabet
/// it chose, from part to part, and from line to line of one part (or of a
/// text that comes a block of lines at a time: a uuencoded text inside a MIME
/// message/partial, whose parts are one stream).
struct UuProgress {
    DecodeStatus status = DECODE_SEEK_BEGIN;
    /// uuencode at the start: with /e the target's first data line chooses
    /// xxencode for it when it is no uuencoded line but an xxencoded one.
    const Alphabet* alphabet = &UU_ALPHABET;
    uint16_t phase = 0;  ///< what the lines so far held (no data line yet at 0)
    /// The number of the last line read (16-bit: line 65,536 is 0); after a
    /// failure, of the line at which the target failed.
    uint16_t line = 0;
};

/// Decodes the lines of one part from `input` into g_out, numbered from 1,
/// and moves `progress` on. Returns 0 when the input ended or the end line
/// was met, or 1 when the target failed (its message shown), with the status
/// DECODE_FAILED. A write that fails ends the run with exit code 1.
uint16_t decode_part(Stream& input, UuProgress& progress);

/// Decodes the lines of `input`, the next lines of a text, into g_out, as
/// decode_part decodes the lines of a part, their numbers going on from
/// progress.line; shows nothing of its own before the first line. Returns as
/// decode_part does.
uint16_t decode_lines(Stream& input, UuProgress& progress);
