// The one way files are opened: before a write it asks whether an existing
// file may be replaced (optionally offering a new name), and every failure
// is reported with one of two fixed messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/stream.h"

/// Opens `path` with `mode` into `slot`. For a write mode an existing file
/// brings the Replace question; with `change_name` the user may also type a
/// new name, which is stored there and used from then on. Returns 0 when the
/// stream is open; 1 when the open failed (message shown, with the system's
/// reason when a call failed); after a declined replacement, `decline_result`.
/// The slot is empty whenever no stream is open. With `recorded` the file
/// created is recorded among the files an early end of the run removes, as
/// it comes into being.
uint16_t open_guarded(const std::string& path, const char* mode, StreamSlot& slot, uint16_t decline_result,
                      std::string* change_name, bool recorded = false);

/// Opens article `index` of the read-ahead plan, the file at `path`, for
/// reading with `mode` into `slot`. Returns 0, or 1 with "**ERROR** Cannot
/// open "%s" for input!" shown for `path`.
uint16_t open_article(size_t index, const std::string& path, const char* mode, StreamSlot& slot);

/// Shows the message of a failed open with `mode` ("**ERROR** Cannot open
/// "%s" for input!" or "... for output!") for `path`; returns 1. `error` is
/// the errno of the open that failed (0: no call was made): an output's
/// message is followed by the system's reason, "  Permission denied.".
uint16_t show_open_failure(const std::string& path, const char* mode, int error = 0);
