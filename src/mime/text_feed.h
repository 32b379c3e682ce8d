// A text of another format inside a message/partial message (a uuencoded or
// yEnc text), handed to its format's decoder as the parts bring it. Its bytes
// gather in a block; once the block is full, and at the end of each part, its
// whole lines go to the decoder, so that all a part leaves for the next is
// the line its end cut. A text found by the line that begins its file is a
// file only when it also holds the line that ends the file: it is held back
// until that line comes or, once it outgrows MIME_TEXT_HOLD, decoded on
// trust, and its output is removed when it ends without that line after all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "mime/lines.h"

/// A block this full goes to the decoder.
constexpr size_t MIME_TEXT_BLOCK = size_t{128} * 1024;

/// The most of a text that is held back while it may hold no whole file.
constexpr size_t MIME_TEXT_HOLD = size_t{1024} * 1024;

/// One text on its way to its decoder.
struct MimeTextFeed {
    /// Where in `block` a line begins that is the first of its article, and
    /// the number of the line before it there.
    struct ArticleStart {
        size_t at = 0;
        uint16_t lines_before = 0;
    };
    const Format* format = nullptr;  ///< the format of the text
    std::unique_ptr<TextDecoder> decoder;
    size_t line_read = 0;     ///< its format's BodyText::line_read
    bool as_text = false;     ///< read as text (mode "rt"): a byte 26 ends it
    bool done = false;        ///< the decoder met the end of its file, or failed: it takes nothing more
    bool held = false;        ///< nothing handed over yet: the text may hold no whole file
    bool trusted = false;     ///< handed over before the line that ends its file was seen
    bool cut = false;         ///< a byte 26 ended a text read as text: nothing after it is read
    bool new_article = true;  ///< the next line to begin is the first of its article
    std::string block;        ///< the bytes not handed over yet
    std::vector<ArticleStart> starts;
};

/// Starts a text of `format` (one with a body_text); `held` for one found by
/// the line that begins its file.
void mime_text_start(MimeTextFeed& f, const Format& format, bool held);

/// Takes a piece of the text, of line `line` of its article. Returns 0, or 1
/// when the target failed (its message shown).
uint16_t mime_text_piece(MimeTextFeed& f, const MimePiece& piece, uint32_t line);

/// True when the text takes whole runs of lines (mime_text_lines): once it
/// is no longer held back.
inline bool mime_text_takes_runs(const MimeTextFeed& f) { return !f.held; }

/// Takes whole lines of the text with their line ends, the first of them line
/// `first_line` of its article. Returns as mime_text_piece does.
uint16_t mime_text_lines(MimeTextFeed& f, std::string_view lines, uint32_t first_line);

/// At the end of a part: hands its whole lines over. Returns as mime_text_piece does.
uint16_t mime_text_part_end(MimeTextFeed& f);

/// How a text ended.
enum class MimeTextEnd : uint8_t {
    File,     ///< its file was decoded and checked
    NoFile,   ///< it held no whole file and was passed over: nothing shown, no output left
    Unended,  ///< the decoder did not meet the line that ends its file
    Failed,   ///< the target failed (its message shown)
};

/// At the end of the text: hands the rest over and tells how the decoder ended.
MimeTextEnd mime_text_end(MimeTextFeed& f);
