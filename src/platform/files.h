// File services: the existence test before a write, deletion, and the
// same-file test that keeps a copy from overwriting its own source.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

/// A file's identity: its device and inode.
using FileId = std::pair<dev_t, ino_t>;

/// True when a file that could be replaced stands at `path`: anything but a
/// directory, a link followed (a link that points nowhere does not count).
bool file_exists(const std::string& path);

/// Removes the file at `path` (never a directory). Returns 0, or 1 on failure.
int delete_file(const std::string& path);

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

/// True when `a` and `b` name the same existing file (device and inode).
bool same_file(const std::string& a, const std::string& b);
