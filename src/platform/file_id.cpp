/*
 * Packs an identity into one nonzero 64-bit key for a linearly probed hash table, with an ordered
 * set for what does not fit.
 */
#include "platform/file_id.h"

#include <algorithm>

namespace {

constexpr int kInodeBits = 48;

uint64_t spread(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    return key ^ (key >> 33);
}

// Inserts a non-zero key; false when it was there already.
bool table_insert(std::vector<uint64_t>& table, uint64_t key) {
    size_t mask = table.size() - 1;
    for (size_t i = spread(key) & mask;; i = (i + 1) & mask) {
        if (table[i] == key) return false;
        if (table[i] == 0) {
            table[i] = key;
            return true;
        }
    }
}

}  // namespace

bool FileIdSet::insert(FileId id) {
    auto dev = std::find(devices_.begin(), devices_.end(), id.first);
    // Counted from 1, so that even inode 0 gives a nonzero key: 0 marks a free cell.
    size_t dev_number = static_cast<size_t>(dev - devices_.begin()) + 1;
    if (dev == devices_.end()) devices_.push_back(id.first);
    auto inode = static_cast<uint64_t>(id.second);
    if (dev_number >= (uint64_t{1} << (64 - kInodeBits)) || inode >= (uint64_t{1} << kInodeBits))
        return aside_.insert(id).second;
    // Grows before probing, since table_insert needs a free cell to end its search: with 768 keys
    // in 1024 cells, the next call doubles them.
    if ((count_ + 1) * 4 > table_.size() * 3) {
        std::vector<uint64_t> bigger(table_.empty() ? 1024 : table_.size() * 2, 0);
        // A key's cell depends on the table's size, so each is placed anew.
        for (uint64_t key : table_)
            if (key != 0) table_insert(bigger, key);
        table_.swap(bigger);
    }
    if (!table_insert(table_, (uint64_t{dev_number} << kInodeBits) | inode)) return false;
    ++count_;
    return true;
}
