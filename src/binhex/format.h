// BinHex as an entry of the format list (/h): filed by the subject lines of
// its articles, its text from the start line to the closing ':', each fork
// checked by its CRC-16.
#pragma once

#include "format/format.h"

/// The entry of BinHex in the format list.
extern const Format BINHEX_FORMAT;
