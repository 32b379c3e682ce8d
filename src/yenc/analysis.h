// How the analysis pass files a yEnc article: by its =ybegin line, which
// gives the target's name, the part and the total, not by its subject.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "subject/catalog.h"
#include "yenc/keywords.h"

/// True for a line (before its first NUL) where a yEnc article's data begins: "=ybegin ".
bool yenc_starts_data(std::string_view line);

/// True when `line`, a =ybegin line, gives both size= and name=, as the line
/// of a yEnc article must; `begin` then holds its keywords.
bool yenc_begin_keywords(std::string_view line, YencKeywords& begin);

/// The name the first =ybegin line of `article` (its bytes from the top)
/// gives, when it gives the size beside it as it must; empty otherwise.
std::string yenc_output_name(std::string_view article);

/// Files the article `input_name` (in `input_dir`; `message`: a mailbox's)
/// whose first data line is `line` as a yEnc part, with its report line, when
/// that line is a =ybegin line with size= and name=; `subject_total` is the
/// total its subject gave (1 when it gave none), `format` the format yEnc
/// is in the list. Returns 0 when it is filed, 1 when it is no yEnc article.
uint16_t yenc_file_article(const char* input_name, const std::string* input_dir, const MessagePlace* message,
                           uint16_t subject_total, std::string_view line, FormatIndex format);
