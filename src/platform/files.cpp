#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/create_ahead.h"

FileWatch g_file_watch;

bool file_exists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return !create_ahead_withdraw(FileId{st.st_dev, st.st_ino}, static_cast<uint64_t>(st.st_size));
}

int delete_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 1;
    // For the run a file created ahead was never there.
    if (create_ahead_withdraw(FileId{st.st_dev, st.st_ino}, static_cast<uint64_t>(st.st_size))) return 1;
    // What was read ahead from this file, or through this link, no longer stands.
    FileId gone[2] = {{st.st_dev, st.st_ino}, {st.st_dev, st.st_ino}};
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0) gone[1] = FileId{st.st_dev, st.st_ino};
    if (::unlink(path.c_str()) != 0) return 1;
    if (g_file_watch.forget != nullptr) g_file_watch.forget(gone, 2);
    return 0;
}

bool make_missing_folder(const std::string& path) {
    // Without its trailing '/', a file in the folder's place is found as a file.
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    struct stat st {};
    // For the run a file created ahead was never there.
    if (::stat(dir.c_str(), &st) == 0 &&
        !create_ahead_withdraw(FileId{st.st_dev, st.st_ino}, static_cast<uint64_t>(st.st_size)))
        return false;
    while (::mkdir(dir.c_str(), 0777) != 0)
        if (errno != EEXIST || !create_ahead_withdraw(dir)) return false;
    return true;
}

std::string system_reason(int error) { return std::strerror(error); }

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool file_id(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = FileId{st.st_dev, st.st_ino};
    return true;
}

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
    size_t dev_number = static_cast<size_t>(dev - devices_.begin()) + 1;
    if (dev == devices_.end()) devices_.push_back(id.first);
    auto inode = static_cast<uint64_t>(id.second);
    if (dev_number >= (uint64_t{1} << (64 - kInodeBits)) || inode >= (uint64_t{1} << kInodeBits))
        return aside_.insert(id).second;
    if ((count_ + 1) * 4 > table_.size() * 3) {
        std::vector<uint64_t> bigger(table_.empty() ? 1024 : table_.size() * 2, 0);
        for (uint64_t key : table_)
            if (key != 0) table_insert(bigger, key);
        table_.swap(bigger);
    }
    if (!table_insert(table_, (uint64_t{dev_number} << kInodeBits) | inode)) return false;
    ++count_;
    return true;
}
