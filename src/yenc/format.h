// yEnc as an entry of the format list (/y): filed and decoded by its =ybegin,
// =ypart and =yend lines; a file in one part is also found inside MIME bodies.
#pragma once

#include "format/format.h"

/// The entry of yEnc in the format list.
extern const Format YENC_FORMAT;
