// A file's identity, as the kernel knows it, and a compact set of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <sys/types.h>
#include <utility>
#include <vector>

/// A file's identity: its device and inode.
using FileId = std::pair<dev_t, ino_t>;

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
