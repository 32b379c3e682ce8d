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
