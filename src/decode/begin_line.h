// The begin line: takes the output file's name from it, makes the name safe
// to use in the current directory, and opens the output through open_guarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decode/status.h"

// Large blocks: the disk sees few, large writes.
constexpr size_t IO_BUFFER_SIZE = size_t{256} * 1024;

/// The output file's name: from the begin line, made safe, or as typed instead.
extern std::string g_target_path;

/// The stream buffer of g_out while a target is decoded; the block buffer of
/// the error-directory copies while g_out is closed.
extern char g_io_buffer[IO_BUFFER_SIZE];

/// Takes the name that "begin %o %s" reads from `line`; empty without a mode.
std::string begin_line_name(std::string_view line);

/// Reduces a name from outside to its last component (what follows its last
/// '/' or '\'), so that no name from an article reaches beyond the current
/// folder, with every control byte (1 to 31, 127; NUL too) replaced by '_'.
std::string safe_target_name(std::string_view name);

/// True for a name that can never be a new file in the current folder: empty, "." or "..".
bool names_no_file(std::string_view name);

/// Sets g_target_path to `as_read` made safe, with the warning when that
/// changed it. Returns false when the name left can never be a file.
bool take_target_name(std::string_view as_read);

/// Opens g_target_path as g_out as a begin line does (the Replace question
/// with Change Name) and shows "  Writing" and "  Begin of file". Returns 0,
/// or 1 when no output is open.
uint16_t open_target_output();

/// Handles a begin line (newline removed): names and opens g_out. Returns 0
/// with the status DECODE_OPENED, or 1 with DECODE_FAILED.
uint16_t open_begin_line(std::string_view line, DecodeStatus& status);

/// Shows "**ERROR** Cannot write to disk.  Disk maybe full." and ends the run
/// with exit code 1.
[[noreturn]] void fail_disk_full();

/// Closes g_out; a close that fails shows the disk-full message and ends the
/// run with exit code 1. Returns 0.
uint16_t close_output();
