// The lines of a MIME article, read as bytes: a line ends at LF, and a CR
// just before the LF belongs to the line end. A line is handed out as a view
// into the stream's block buffer; one longer than MIME_LINE_HEAD comes in
// pieces, the first of which holds at least that many bytes, so that header
// fields and boundary lines are always judged whole. The parts of a
// message/partial are read one after the other as one stream: a line cut
// between two of them is one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stream.h"

/// The head of a line that always comes in one piece: a header field's 64 KiB and some.
constexpr size_t MIME_LINE_HEAD = size_t{64} * 1024 + 1024;

/// A line of the input, or a piece of a long one.
struct MimePiece {
    std::string_view bytes;  ///< without the line end
    bool starts = true;      ///< the piece begins a line
    bool ends = true;        ///< the piece ends its line
    uint8_t eol = 0;         ///< bytes of the line end after it: 1 (LF), 2 (CR LF), 0 (none: the input ended)
    uint64_t offset = 0;     ///< where the piece begins, counted from the first byte of the first input
};

/// Where the reading stands.
struct MimeLineReader {
    Stream* in = nullptr;         ///< the input being read
    bool last = true;             ///< no input follows this one
    uint64_t offset = 0;          ///< of the next byte
    uint64_t limit = UINT64_MAX;  ///< bytes of the input (from where it was given) that are read
    uint64_t given = 0;           ///< bytes taken from the current input
    bool mid_line = false;        ///< the last piece did not end its line
    std::string carry;            ///< the head of a line cut at the end of the input before
    uint64_t carry_offset = 0;    ///< where that line begins
    std::string held;             ///< the line made from `carry`, handed out last
};

/// Starts reading `in` (from its read position, at most `limit` bytes);
/// `last` false when the next part of the stream is still to come.
void mime_lines_input(MimeLineReader& r, Stream& in, bool last, uint64_t limit = UINT64_MAX);

/// The next piece; false when the input is read (a line that the next input
/// will finish is then kept back).
bool mime_next_piece(MimeLineReader& r, MimePiece& piece);

/// The whole lines that the stream's buffer holds from the read position on,
/// up to the first that begins with '-' (it may be a boundary line); empty
/// inside a line or with a line kept back. mime_lines_taken moves past them.
std::string_view mime_whole_lines(MimeLineReader& r);

/// Moves the reading past `n` bytes of what mime_whole_lines gave.
void mime_lines_taken(MimeLineReader& r, size_t n);

/// Takes what mime_whole_lines gives at once, moves past it and counts its
/// lines into `lines`; the view stays valid until the next read.
std::string_view mime_take_whole_lines(MimeLineReader& r, uint32_t& lines);

/// Hands the lines of mime_whole_lines to `take`, one at a time without its
/// line end, and moves past them; `take` stops the run by returning false
/// (that line counts as taken). Returns how many lines it took: the body
/// lines between boundaries cost a memchr and a call each.
template <typename Take>
uint32_t mime_take_lines(MimeLineReader& r, Take&& take) {
    const std::string_view lines = mime_whole_lines(r);
    uint32_t count = 0;
    size_t at = 0;
    while (at < lines.size()) {
        const size_t lf = lines.find('\n', at);
        size_t end = lf;
        if (end > at && lines[end - 1] == '\r') --end;
        ++count;
        const bool go_on = take(lines.substr(at, end - at));
        at = lf + 1;
        if (!go_on) break;
    }
    mime_lines_taken(r, at);
    return count;
}

/// What mime_skip_lines passed over.
struct MimeSkipped {
    uint32_t lines = 0;       ///< whole lines
    uint8_t eol = 0;          ///< the last one's line end
    uint64_t last_at = 0;     ///< where the last one began
    bool last_empty = false;  ///< the last one was empty
};

/// Passes over the whole lines from the read position on that do not begin
/// with '-' (so can be no boundary line), as far as the stream's buffer holds
/// them: a body that is only looked at for its boundaries is passed over at
/// the speed of memchr. Nothing is passed over inside a line.
MimeSkipped mime_skip_lines(MimeLineReader& r);

/// The bytes of the input not yet read (within its limit).
uint64_t mime_input_left(const MimeLineReader& r);
