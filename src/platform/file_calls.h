// The system's calls on files, each written once with the rules every file of
// the run obeys: a file is created new and never through a link, only a
// regular file is opened for reading, and a call a signal interrupts is made
// again. The door (files.h) and the threads that create and read ahead make
// them; nothing else in the run calls the system on a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_id.h"

/// What stands at a path.
enum class FileKind { Regular, Directory, Link, Other };

/// What the system tells of a file.
struct FileStat {
    FileId id{};
    uint64_t size = 0;
    FileKind kind = FileKind::Other;
};

/// Fills `st` from what stands at `path`: with `follow` a link is followed
/// (and one that points nowhere is nothing), else seen as a link. False
/// when nothing stands there. Async-signal-safe.
bool stat_path(const std::string& path, bool follow, FileStat& st);

/// Creates the file `path` new for writing, mode 0666 less the umask
/// (O_CREAT|O_EXCL|O_NOFOLLOW): nothing that stands there, a link neither,
/// is ever written through. Its descriptor, or -1 with errno set (EEXIST:
/// something stands there). With `id`, the file's identity goes there; when
/// it cannot be had, the file is removed again and the call fails.
int create_new_file(const std::string& path, FileId* id);

/// Opens the regular file at `path` for reading, with its identity and size
/// in `st`: never as the controlling terminal, never waiting at a FIFO, and
/// its access time left alone where the process may. The descriptor, or -1
/// with errno set (EINVAL: no regular file stands there).
int open_regular_file(const std::string& path, FileStat& st);

/// Reads `n` bytes of `fd` from `offset` on into `out`; returns how many came
/// (fewer only at the end of the file or on an error).
size_t read_at(int fd, uint64_t offset, char* out, size_t n);

/// Writes the `n` bytes at `data` to `fd`; false when they cannot all be
/// written. Async-signal-safe.
bool write_all(int fd, const char* data, size_t n);

/// Closes `fd`; false when the system reports a failure (a write lost).
bool close_file(int fd);

/// Removes the name `path` (never a directory); false with errno set when it
/// cannot. Async-signal-safe.
bool remove_path(const std::string& path);

/// Creates the folder `path`, mode 0777 less the umask; false with errno set
/// when it cannot (EEXIST: something stands there).
bool create_folder(const std::string& path);

/// Tells the system that the `length` bytes of `fd` from `offset` on are read soon.
void read_soon(int fd, uint64_t offset, uint64_t length);
