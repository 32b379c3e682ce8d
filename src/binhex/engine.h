// The BinHex engine: decodes the parts of one target, an article at a time,
// into its data fork's file (g_out) and, when it has one, its resource fork's
// (NAME.rsrc), checking the header's and each fork's CRC. The decode pass
// runs the part loop and handles the outcome; the engine shows its own messages.
#pragma once

#include <cstdint>
#include <string>

#include "binhex/decoder.h"
#include "platform/stream.h"

/// Where a target's text stands, from part to part.
enum class BinhexPhase : uint8_t {
    StartLine,  ///< the target's first part must hold the start line
    Opening,    ///< the opening ':' is still to come
    Data,       ///< data lines are being decoded
    Closed,     ///< the closing ':' has been met
};

/// What the engine carries from one part of a target to the next.
struct BinhexTarget {
    BinhexPhase phase = BinhexPhase::StartLine;  ///< where the text stands
    BinhexDecoder stream;                        ///< the decoded stream, carried across lines and parts
    std::string data_path;                       ///< the data fork's file as used, once opened
    uint16_t data_crc = 0;                       ///< the data fork's CRC, once checked
};

/// Decodes part `number` of a target, an article read in text mode from
/// `input`; the header names and opens the data fork's file as g_out, and a
/// non-empty resource fork then goes to NAME.rsrc, which takes g_out's place
/// (both are among the target's files, g_target_files). Returns 0, or 1 when
/// the target failed (its message shown). A write that fails ends the run
/// with exit code 1.
uint16_t binhex_decode_part(Stream& input, uint16_t number, BinhexTarget& target);

/// After the target's last part: the closing ':' must have been met. Returns
/// 0, or 1 when the target failed (its message shown).
uint16_t binhex_finish_target(BinhexTarget& target);
