// The door to the file system: every file the run opens, creates, tests or
// removes by its name goes through here, on the main thread, where the run's
// rules are kept on top of the system's (file_calls.h): a file created ahead
// and not taken is withdrawn first, since for the run it was never there; a
// file of the target being decoded is recorded for removal as it comes into
// being; and the read-ahead is told what the run wrote and deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_calls.h"
#include "platform/file_id.h"

/// Opens the regular file at `path` for reading, with its identity and size
/// in `st`, as open_regular_file does. -1 with errno set on failure (EINVAL:
/// no regular file stands there; ENOENT: nothing, or a file created ahead).
int open_file_to_read(const std::string& path, FileStat& st);

/// Creates `path` new for writing, as create_new_file does, where a file
/// created ahead and not taken does not count. With `recorded` the file goes
/// among those an early end of the run removes (made_files), the ending
/// signals held over both, so that a signal finds it recorded as soon as it
/// exists. `id` gets its identity when the read-ahead watches it, else {}.
/// -1 with errno set (EEXIST: something stands there).
int create_file(const std::string& path, FileId& id, bool recorded);

/// The descriptor of file `index` of the files created ahead, when it was
/// created as `path`, its identity in `id`, recorded as create_file records;
/// else -1, and the caller creates the file itself.
int take_created_file(size_t index, const std::string& path, FileId& id, bool recorded);

/// Tells the read-ahead that the run made the file `id` at `path`, open for
/// writing now (create_file and take_created_file tell it themselves).
void file_made(const std::string& path, FileId id);

/// Tells the read-ahead that the run closed the file `id` it wrote.
void file_written(FileId id);

/// True when the file `id` of `size` bytes, opened by another thread, is one
/// created ahead and not taken: it is withdrawn, and for the run it was
/// never there.
bool file_created_ahead(FileId id, uint64_t size);

/// True when a file that could be replaced stands at `path`: anything but a
/// directory, a link followed (a link that points nowhere does not count).
bool file_exists(const std::string& path);

/// Removes the file at `path` (never a directory). Returns 0, or 1 on failure.
int delete_file(const std::string& path);

/// Creates the folder `path` (one level, mode 0777 less the umask) when stat()
/// finds nothing there. True when this call created it.
bool make_missing_folder(const std::string& path);

/// The system's reason for the error number `error` (strerror), such as "Permission denied".
std::string system_reason(int error);

/// The identity of the file at `path`, a link followed; false when there is none.
bool file_id(const std::string& path, FileId& id);

/// True when `a` and `b` name the same existing file (device and inode).
bool same_file(const std::string& a, const std::string& b);

/// Before the run waits for the user, who may look at the folder or use it
/// meanwhile: what was created ahead and not taken goes.
void files_before_waiting();

/// After the run waited for the user, who may have changed any file: nothing
/// read ahead before stands.
void files_after_waiting();
