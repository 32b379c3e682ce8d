// File services: the existence test before a write, deletion, the folder
// made for copies, the same-file test that keeps a copy from overwriting its
// own source, the system's reason for a failure, and the watch that is told
// what the run does to files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/file_id.h"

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

/// A set of file identities at about eight bytes each: the device becomes a
/// small number beside the inode in one word (a rare identity that does not
/// fit is kept aside).
class FileIdSet {
public:
    /// Adds `id`; false when it was there already.
    bool insert(FileId id);

private:
    std::vector<dev_t> devices_;
    std::vector<uint64_t> table_;  // open addressing, power-of-two size, 0 for free
    size_t count_ = 0;
    std::set<FileId> aside_;
};

/// What the run does to files, told to whoever keeps copies of their bytes
/// (the read-ahead), whose copies may then no longer stand. A hook left null
/// is nobody's business.
struct FileWatch {
    bool (*may_read)(const std::string& path) = nullptr;    ///< a file made at `path` may be one the run reads
    void (*writing)(FileId id, bool open) = nullptr;        ///< a file is (`open`) or is no longer open for writing
    void (*forget)(const FileId* ids, size_t n) = nullptr;  ///< a file known as any of `ids` was deleted; none: made
};

/// The watcher of the run's files, told by the file services and streams.
extern FileWatch g_file_watch;

/// True when `a` and `b` name the same existing file (device and inode).
bool same_file(const std::string& a, const std::string& b);
