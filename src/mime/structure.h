// The entity tree of a MIME article, found while its lines stream by: header
// blocks, multipart boundaries (closing ones too; a boundary of an enclosing
// multipart ends every body inside it), message/rfc822 bodies descended into,
// at most MIME_MAX_DEPTH levels. The scanner says of each line whether it
// belongs to the body of a leaf, and where a leaf's body begins and ends; the
// analysis pass files attachments by it, the decoder of message/partial
// targets decodes them as they come.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "mime/headers.h"
#include "mime/lines.h"

/// The deepest level of the entity tree (the article itself is level 1).
constexpr uint32_t MIME_MAX_DEPTH = 32;

/// A multipart whose closing boundary has not come yet.
struct MimeMultipart {
    std::string boundary;
    uint32_t depth = 1;   ///< its level
    bool digest = false;  ///< multipart/digest: its parts are message/rfc822 by default
};

/// Where the scan stands.
struct MimeScanner {
    enum class State : uint8_t { Headers, Body, Outside };
    State state = State::Headers;
    std::vector<MimeMultipart> open;  ///< innermost last
    MimeHeaderBlock headers;          ///< of the entity whose header block is being read
    uint32_t depth = 1;               ///< that entity's level, or the open leaf's
    bool in_digest = false;           ///< that entity is a part of a multipart/digest
    MimeEntity entity;                ///< the entity whose header block ended last (in Body: the open leaf)
    uint32_t line = 0;                ///< the number of the line last taken
    uint32_t too_deep_line = 0;       ///< where an entity too deep begins; the scan then stops
};

/// What a line (or a piece of one) is.
struct MimeStep {
    bool closes = false;       ///< the open leaf's body ended before this line (a boundary line)
    bool body = false;         ///< the piece is body data of the open leaf
    bool headers_end = false;  ///< this line ended a header block: `entity` holds what it says
    bool opens = false;        ///< and a leaf's body begins after it
    bool too_deep = false;     ///< an entity begins below MIME_MAX_DEPTH levels (too_deep_line)
};

/// Takes the next piece of the article.
MimeStep mime_scan(MimeScanner& s, const MimePiece& piece);

/// Takes the next piece when it is plain body data of the open leaf, the
/// usual case, at the cost of a compare: true then, as mime_scan would say.
inline bool mime_scan_body(MimeScanner& s, const MimePiece& piece) {
    if (s.state != MimeScanner::State::Body || s.too_deep_line != 0) return false;
    if (piece.starts) {
        if (!piece.bytes.empty() && piece.bytes[0] == '-') return false;  // may be a boundary line
        ++s.line;
    }
    return true;
}

/// At the end of the article: true when a leaf's body was open; `unterminated`
/// then tells whether a boundary was still to come.
bool mime_scan_end(const MimeScanner& s, bool& unterminated);

/// True when a leaf is an attachment by its headers: Content-Disposition
/// attachment, a file name, or a type that is none of text/*, multipart/*, message/*.
bool mime_is_attachment(const MimeEntity& e);

/// The format that is on whose file a line of a text leaf (before its first
/// NUL) begins, as the format's text inside bodies says (a begin line, a
/// =ybegin line of a yEnc file in one part); null for none. A text that holds
/// such a line and, later, the line that ends the file is an attachment for
/// that format.
const Format* mime_text_begins(std::string_view line);

/// True when `line` (before its first NUL) ends the file that a line of `format`'s text began.
bool mime_text_ends(const Format& format, std::string_view line);

/// The format whose text an x-uuencode body is, from its top: one format of
/// the list always is.
const Format* mime_x_uuencode_text();

/// 0 when `line` is no boundary line of `boundary`, 1 for a delimiter, 2 for the closing one.
int mime_boundary_kind(std::string_view line, std::string_view boundary);
