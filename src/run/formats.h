// The scans of an article over the list of formats (run/formats.cpp): where
// the data of a format that is on begins, and whether a message of a mailbox
// carries any. The passes go through the list and name no format.
#pragma once

#include <string>
#include <string_view>

#include "format/format.h"
#include "platform/stream.h"

/// Reads `article` as bytes from its top (a message's: from the line after
/// its "From " line) to its first line at which the data of a format that is
/// on begins, and returns that format with the line (before its first NUL)
/// in `line`; null at the article's end. Null at once, reading nothing, when
/// only the first format is on: it needs no scan.
const Format* find_data_start(const Article& article, std::string& line);

/// True when a line of `message` shows it carries the data of a format that
/// is on (CR LF, LF or a lone CR ends a line; a NUL ends what is judged).
bool carries_encoded_data(std::string_view message);

/// The same for the message that the raw stream `message` reads from its top;
/// with `skip_envelope` its first line, the mailbox's "From " line, is not judged.
/// When true, the stream stands at the start of the first line that shows it.
bool carries_encoded_data(Stream& message, bool skip_envelope);
