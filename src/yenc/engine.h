// The yEnc engine: decodes the parts of one target, an article at a time,
// into g_out, and checks each part's byte range, size and CRC-32 and, after
// the last part, the file's. The decode pass runs the part loop and handles
// the outcome; the engine shows its own messages.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/stream.h"
#include "yenc/data.h"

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

/// Where a part stands that is handed to the engine in pieces (a yEnc text
/// inside a MIME message/partial, whose parts are one stream).
struct YencPartProgress {
    enum class Stage : uint8_t { Begin, Range, Data, End, Done };
    Stage stage = Stage::Begin;
    bool multi_part = false;
    bool long_line = false;  ///< the rest of a keyword line too long to keep is still to be passed over
    uint64_t range_size = 0;
    uint64_t bytes = 0;  ///< decoded so far
    uint32_t crc = 0;    ///< of those bytes
    YencDataState data{};
};

/// Decodes what `input` holds of part `number`, as yenc_decode_part does, and
/// moves `progress` on; shows nothing of its own before the part's first
/// line. With `more` the part's next bytes come in a later call: what cannot
/// be told yet (a keyword line without its line end, the head of a line that
/// may be "=yend") is left unread, to be handed over again in front of them.
/// Returns 0, or 1 when the target failed (its message shown).
uint16_t yenc_feed_part(Stream& input, bool more, uint16_t number, YencTarget& target, YencPartProgress& progress);

/// After the target's last part: checks the file's size and CRC-32 and shows
/// its end. Returns 0, or 1 when the target failed (its message shown).
uint16_t yenc_finish_target(const YencTarget& target);
