// The MIME engine: decodes the parts of one MIME target into g_out, an
// article at a time, and checks what it wrote. A target is an attachment of
// its own (part 1 of 1), decoded from its byte range in its article, or a
// message/partial message whose parts, in number order, are read as one
// stream: the message they make is parsed as it streams by, and each of its
// attachments is decoded into a file of its own. The decode pass runs the
// part loop and handles the outcome; the engine shows its own messages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "mime/body.h"
#include "mime/lines.h"
#include "mime/structure.h"
#include "mime/text_feed.h"
#include "subject/catalog.h"

/// One output being written.
struct MimeAttachment {
    /// What is being written: nothing, a body the engine decodes itself, or
    /// a text of another format that its decoder decodes.
    enum class Kind : uint8_t { None, Body, Text };
    Kind kind = Kind::None;
    MimeBody body;
    std::optional<std::array<uint8_t, 16>> md5;
    bool md5_unreadable = false;  ///< it has a Content-MD5 that does not decode to 16 bytes
    MimeTextFeed text;            ///< a text of another format, on its way to its decoder
};

/// What the engine carries from one part of a target to the next.
struct MimeTarget {
    MimeScanner scanner;
    MimeLineReader reader;
    MimeAttachment attachment;
    bool watching_text = false;  ///< a text leaf that may yet hold the line that begins a file of a format
    uint32_t last_body_line = 0;
    uint32_t finished = 0;  ///< attachments decoded and checked
};

/// Decodes part `part` of `target_name`, a MIME target, into g_out: opens the
/// part's article itself (an article that cannot be opened ends the run with
/// exit code 1, as always). Returns 0, or 1 when the target failed (its
/// message shown). A write that fails ends the run with exit code 1.
uint16_t mime_decode_part(const CatalogNode& part, const char* target_name, MimeTarget& target);

/// After the target's last part: checks that it ended properly. Returns 0, or
/// 1 when the target failed (its message shown).
uint16_t mime_finish_target(const CatalogTarget& target, MimeTarget& t);

/// False when a message/partial target cannot be put together: a part's
/// number is missing or out of range, or no part gives the total.
bool mime_parts_known(const CatalogTarget& target);

/// The next "NONAME.%03u" name, from the run's NONAME counter.
std::string mime_noname();
