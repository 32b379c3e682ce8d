// The messages of a mailbox file as articles of their own: the search of a
// message for a line that shows it carries encoded data, the mailbox's own
// first line, and the names the messages go by.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/stream.h"

/// What a line of a message is judged by: the line without its end, before its first NUL.
using LineTest = bool (*)(std::string_view line);

/// True when a line of `message` passes one of `tests` (CR LF, LF or a lone CR
/// ends a line; a NUL ends what is judged).
bool message_has_line(std::string_view message, std::span<const LineTest> tests);

/// The same for the message that the raw stream `message` reads from its top
/// (a line longer than the stream's buffer is judged by its first bytes);
/// with `skip_envelope` its first line, the mailbox's "From " line, is not
/// judged: it is the mailbox's, not the article's. When true, the stream
/// stands at the start of the first line that passed.
bool message_has_line(Stream& message, bool skip_envelope, std::span<const LineTest> tests);

/// Moves the stream of a message past its first line, the mailbox's "From "
/// line, which is the mailbox's, not the article's: no engine is to take it
/// for data (at /r2 such a line may well look like a short data line).
void skip_envelope(Stream& message);

/// The name a message goes by: its file's name, a colon and its number.
std::string message_name(std::string_view file_name, uint32_t number);
