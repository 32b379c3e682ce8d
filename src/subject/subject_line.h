// Reads an article's first subject line and finds in it the name of the file
// the article carries and which part of how many it is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

/// Number for the next "NONAME.%03u" name; starts at 1 and is never reset.
extern uint16_t g_noname_counter;

/// Puts the word naming the file, else the first token after REPOST, POST, "-" and ":", into `out` (102 bytes); 1 when
/// there is none.
uint16_t find_target_word(const char*& cursor, char* out);

/// Takes the upper-cased target name (or a NONAME name) and the part numbers from the first "Subject:" line that
/// `article` reads, the first "N of M" or "N/M" after the name, else the first in the line; 1 when there is none.
uint16_t analyse_subject(Stream& article, std::string& name, uint16_t& total, uint16_t& part);
