// Mailbox files: whether an input is one, where its messages begin (found in
// the raw bytes, a block at a time in one pass with a few bytes of state), and
// the unquoting of ">From " lines inside a message, also a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stream.h"

/// True when an input whose first bytes are `first_bytes` is a mailbox: they begin with "From ".
bool is_mbox_start(std::string_view first_bytes);

/// Bytes a search keeps from the blocks before the current one: the "From"
/// of a start cut by the block's edge and the "\n\r\n" before it.
constexpr size_t kMboxContext = 7;

/// Carries the search for message starts from one block of a file to the next
/// (a new MboxScan for each file). A message starts at a line (ended by LF
/// only) that begins with "From " and is the file's first line or follows an
/// empty line ("" or "\r" before the LF). The bytes before the file count as
/// empty lines, which makes the first line one that follows an empty line.
struct MboxScan {
    uint64_t next = 0;      // every message start before this file offset has been reported
    uint64_t block_at = 0;  // file offset of the block being searched
    uint64_t end = 0;       // file offset just past the last byte given
    char before[kMboxContext] = {'\n', '\n', '\n', '\n', '\n', '\n', '\n'};  // the bytes before block_at
    char last[kMboxContext] = {'\n', '\n', '\n', '\n', '\n', '\n', '\n'};    // the bytes before end
};

/// Looks for the next message start in `block`, the file's bytes from offset
/// `at` on. Give the file's bytes in blocks, in order and without overlap (a
/// reader that keeps a block's unfinished last line gives only the bytes read
/// after it), each block again after every start found in it until the call
/// returns false, then the next. Returns true with the start's file offset in
/// `start`: every message starts at one (the first at 0) and runs to the next,
/// the last to the end of the file. A start is found once its "From " is
/// wholly given, so one whose line begins in the last four bytes of a block
/// comes with the next block, at an offset before it: a line that the reader
/// still keeps unfinished (scan.next tells how far the starts are known). A
/// block that neither follows the last one given nor repeats it finds nothing.
bool mbox_next_start(MboxScan& scan, std::string_view block, uint64_t at, uint64_t& start);

/// Carries the unquoting of one message from one block to the next.
struct MboxUnquote {
    bool line_start = true;  // the next byte given begins a line (the message's first byte does)
};

/// Most bytes that mbox_unquote_block holds back: a '>' and "From".
constexpr size_t kMboxUnquoteHeld = 5;

/// Unquotes block[0..n) of a message in place: a line (ended by LF only) that
/// begins with one or more '>' and then "From " loses one '>'. The bytes now
/// final end up in block[0..returned count). When the block ends in a line
/// start that may still become such a line ('>' and part of "From"), those
/// `held` bytes follow the final ones, and the next call must be given them
/// again in front of the bytes that come next: a buffered reader hands out the
/// final bytes, moves the held ones to its buffer's front and reads on behind
/// them. With `last` (no more bytes of the message follow) nothing is held.
size_t mbox_unquote_block(MboxUnquote& state, char* block, size_t n, bool last, size_t& held);

/// Turns on the unquoting of a mailbox message for a read stream that has
/// handed out nothing yet: a line (ended by LF) that begins with one or more
/// '>' and then "From " is read with one '>' less.
void stream_unquote(Stream& s);

/// The whole message `message` unquoted at once.
std::string mbox_unquote(std::string_view message);
