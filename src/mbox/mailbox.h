// The messages of a mailbox file as articles of their own: which of them
// carry encoded data at all, and the names they go by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stream.h"

/// True when a line of `message` (CR LF, LF or a lone CR ends a line; a NUL
/// ends what is judged) begins with "begin " or, with /y, "=ybegin ", is the
/// line "end", or is a data line at the run's checking level.
bool carries_encoded_data(std::string_view message);

/// The same for the message that the raw stream `message` reads from its top
/// (a line longer than the stream's buffer is judged by its first bytes);
/// with `skip_envelope` its first line, the mailbox's "From " line, is not
/// judged: it is the mailbox's, not the article's.
bool carries_encoded_data(Stream& message, bool skip_envelope);

/// Moves the stream of a message past its first line, the mailbox's "From "
/// line, which is the mailbox's, not the article's: no engine is to take it
/// for data (at /r2 such a line may well look like a short data line).
void skip_envelope(Stream& message);

/// The name a message goes by: its file's name, a colon and its number.
std::string message_name(std::string_view file_name, uint32_t number);
