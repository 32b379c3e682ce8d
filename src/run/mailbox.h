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
/// (a line longer than the stream's buffer is judged by its first bytes).
bool carries_encoded_data(Stream& message);

/// The name a message goes by: its file's name, a colon and its number.
std::string message_name(std::string_view file_name, uint32_t number);
