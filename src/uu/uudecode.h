// The uudecode engine: reads one part's lines, checks each against the data
// line format at the strictness of /r1 and /r2, writes the decoded bytes to
// g_out, and carries its progress to the target's next part in a status.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/stream.h"
#include "uu/data_line.h"
#include "uu/status.h"

/// Decodes the lines of one part from `input` into g_out, updating `status`.
/// Returns 0 when the input ended or the end line was met; otherwise the
/// (16-bit) number of the line at which the target failed, with the status
/// DECODE_FAILED. A write that fails ends the run with exit code 1.
uint16_t decode_part(Stream& input, DecodeStatus& status);

/// The same for a target whose alphabet `chosen` is carried from part to part
/// (uuencode at the start): with /e the target's first data line chooses
/// xxencode for it when it is no uuencoded line but an xxencoded one. Lines
/// are numbered from `lines_before` + 1 (a MIME body's from its article's
/// first line).
uint16_t decode_part(Stream& input, DecodeStatus& status, const Alphabet*& chosen, uint16_t lines_before = 0);

/// What decode_part carries from line to line of one part, kept for a text
/// that comes a block of lines at a time (a uuencoded text inside a MIME
/// message/partial, whose parts are one stream).
struct UuProgress {
    DecodeStatus status = DECODE_SEEK_BEGIN;
    const Alphabet* alphabet = &UU_ALPHABET;
    uint16_t phase = 0;  ///< what the lines so far held (no data line yet at 0)
    uint16_t line = 0;   ///< the number of the last line read
};

/// Decodes the lines of `input`, the next lines of a text, into g_out, as
/// decode_part decodes the lines of a part, and moves `progress` on; shows
/// nothing of its own before the first line. Returns as decode_part does.
uint16_t decode_lines(Stream& input, UuProgress& progress);
