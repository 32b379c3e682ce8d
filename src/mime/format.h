// MIME as an entry of the format list (/a): attachments filed and decoded by
// their MIME headers, each a target of its own, and message/partial parts put
// back together by their id.
#pragma once

#include "format/format.h"

/// The entry of MIME in the format list.
extern const Format MIME_FORMAT;
