// With /a: which articles are MIME articles, and how they are filed. A
// message/partial part is a part of the target named by its id; every other
// attachment is a one-part target of its own. Only header blocks and
// boundary lines are looked at; nothing is decoded here.
#pragma once

#include <string>

#include "platform/stream.h"
#include "subject/catalog.h"

/// Reads the article that `raw` reads from its top, as bytes (a message of a
/// mailbox, `message`, from its "From " line), and files it when it is a MIME
/// article that carries an attachment, with its report lines. False, with
/// nothing filed or shown, for any other article. Its targets are of `format`
/// (MIME's in the list). `input_name` is kept for the run when `name_kept`,
/// else copied when filed.
bool mime_file_article(Stream& raw, const char* input_name, bool name_kept, const std::string* input_dir,
                       const MessagePlace* message, FormatIndex format);

/// After the last article is filed: each part of a message/partial target of
/// `format` that gives no total takes the total of the last part that gives one.
void mime_fill_totals(FormatIndex format);
