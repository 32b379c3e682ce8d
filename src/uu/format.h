// uuencode (and xxencode, its other alphabet) as an entry of the format list:
// always on, filed by the subject lines of its articles, its text also found
// inside MIME bodies; its switch /e turns xxencoded text on.
#pragma once

#include "format/format.h"

/// The entry of uuencode in the format list.
extern const Format UU_FORMAT;
