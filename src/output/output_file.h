// The file a target is decoded into, shared by every engine: its name from
// the article made safe (with the warning when that changed it), the guarded
// open with the Replace question and Change Name, the large stream buffer,
// the lines that say where it begins and ends, and the close, whose failure,
// like any write's, ends the run. The files a failed target made are
// removed, and so are those of the target being decoded when the run ends
// early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Large blocks: the disk sees few, large writes.
constexpr size_t IO_BUFFER_SIZE = size_t{256} * 1024;

/// The output file's name: from the article, made safe, or as typed instead.
extern std::string g_target_path;

/// The stream buffer of g_out while a target is decoded; the block buffer of
/// the error-directory copies while g_out is closed.
extern char g_io_buffer[IO_BUFFER_SIZE];

/// The files the target being decoded has made so far, in order; the decode
/// pass removes those not kept when the target fails.
extern std::vector<std::string> g_target_files;

/// Starts the list of a target's files afresh, for the target that is file
/// `index` of the files created ahead.
void start_target_files(size_t index);

/// Lets the file the target made last stay, whatever becomes of the target:
/// its checksum proved it whole.
void keep_target_file();

/// True when g_target_files[index] stays whatever becomes of the target.
bool target_file_kept(size_t index);

/// Ends the target's files: closes g_out and, when the target `failed`,
/// removes the files it made that are not kept, unless /k. An early
/// end of the run leaves them as they are then.
void end_target_files(bool failed);

/// At an early end of the run: closes g_out (an error-directory copy stays as
/// written) and removes the files that the target being decoded made and
/// that are not to stay, as a failed target's are removed (none with /k).
void remove_unfinished_outputs();

/// How an engine words a name from an article that can never be a file.
struct InvalidName {
    const char* format;  ///< the error message; its %s is the name
    bool as_read;        ///< the name as the article gives it, else as made safe
};

/// Sets g_target_path to `as_read` made safe, with the warning when that
/// changed it. Returns false when the name left can never be a file.
bool take_target_name(std::string_view as_read);

/// Opens g_target_path as g_out as a begin line does (the file created ahead
/// for the target when it was created under that name, else the Replace
/// question with Change Name) and shows "  Writing" and "  Begin of file".
/// Returns 0, or 1 when no output is open.
uint16_t open_target_output();

/// Takes the output's name from `as_read` and opens it: a name that can never
/// be a file shows `invalid`. Returns 0, or 1 when no output is open.
uint16_t open_named_output(std::string_view as_read, const InvalidName& invalid);

/// Shows "  End   of file "%s"." for g_target_path in the report.
void show_end_of_file();

/// Shows "**ERROR** Cannot write to disk.  Disk maybe full." and ends the run
/// with exit code 1.
[[noreturn]] void fail_disk_full();

/// Closes g_out; a close that fails shows the disk-full message and ends the
/// run with exit code 1. Returns 0.
uint16_t close_output();

/// Closes g_out and removes the file it was writing, which the target then no
/// longer counts among the files it made: an output begun before it was
/// known to be wanted, that turned out not to be.
void discard_output();
