// The yEnc engine: decodes the parts of one target, an article at a time,
// into g_out, and checks each part's byte range, size and CRC-32 and, after
// the last part, the file's. The decode pass runs the part loop and handles
// the outcome; the engine shows its own messages.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/stream.h"

/// What the engine carries from one part of a target to the next.
struct YencTarget {
    bool opened = false;                 ///< the first part has named and opened the output
    uint64_t size = 0;                   ///< the file's size, from the first part's =ybegin line
    uint64_t written = 0;                ///< bytes decoded into the output so far
    uint32_t crc = 0;                    ///< their CRC-32
    std::optional<uint32_t> file_crc{};  ///< crc32 of the last part's =yend line, for a multi-part file
};

/// Decodes part `number` of a target, an article read as raw bytes from
/// `input`, into g_out; the target's first part names and opens it. Returns
/// 0, or 1 when the target failed (its message shown). A write that fails
/// ends the run with exit code 1.
uint16_t yenc_decode_part(Stream& input, uint16_t number, YencTarget& target);

/// After the target's last part: checks the file's size and CRC-32 and shows
/// its end. Returns 0, or 1 when the target failed (its message shown).
uint16_t yenc_finish_target(const YencTarget& target);
