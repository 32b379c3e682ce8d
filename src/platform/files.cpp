#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/create_ahead.h"
#include "platform/made_files.h"
#include "platform/read_ahead_watch.h"
#include "platform/signal_catch.h"

namespace {

// A file the run makes may be one it reads later: whoever keeps its bytes
// reads it again from disk while it is being written, and after.
void watch_made(FileId id) {
    read_ahead_forget(nullptr, 0);
    read_ahead_writing(id, true);
}

}  // namespace

int open_file_to_read(const std::string& path, FileStat& st) {
    const int fd = open_regular_file(path, st);
    if (fd >= 0 && create_ahead_withdraw(st.id, st.size)) {
        close_file(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

int create_file(const std::string& path, FileId& id, bool recorded) {
    id = FileId{};
    FileId* wanted = read_ahead_may_read(path) ? &id : nullptr;
    int fd;
    {
        std::optional<SignalsHeld> held;
        if (recorded) held.emplace(Held::Ending);
        fd = create_new_file(path, wanted);
        // What stands there may be a file created ahead and not yet taken:
        // for the run it is not there (and another may be created meanwhile).
        // Otherwise the caller is told that something stands there.
        while (fd < 0 && errno == EEXIST) {
            if (!create_ahead_withdraw(path)) {
                errno = EEXIST;
                break;
            }
            fd = create_new_file(path, wanted);
        }
        if (fd >= 0 && recorded) made_files_add(path);
    }
    if (fd >= 0 && wanted != nullptr) watch_made(id);
    return fd;
}

int take_created_file(size_t index, const std::string& path, FileId& id, bool recorded) {
    int fd;
    {
        std::optional<SignalsHeld> held;
        if (recorded) held.emplace(Held::Ending);
        fd = create_ahead_take(index, path, id);
        if (fd >= 0 && recorded) made_files_add(path);
    }
    if (fd >= 0) file_made(path, id);
    return fd;
}

void file_made(const std::string& path, FileId id) {
    if (read_ahead_may_read(path)) watch_made(id);
}

void file_written(FileId id) { read_ahead_writing(id, false); }

bool file_created_ahead(FileId id, uint64_t size) { return create_ahead_withdraw(id, size); }

bool file_exists(const std::string& path) {
    FileStat st;
    if (!stat_path(path, true, st) || st.kind == FileKind::Directory) return false;
    return !create_ahead_withdraw(st.id, st.size);
}

int delete_file(const std::string& path) {
    FileStat st;
    if (!stat_path(path, false, st) || st.kind == FileKind::Directory) return 1;
    // For the run a file created ahead was never there.
    if (create_ahead_withdraw(st.id, st.size)) return 1;
    // What was read ahead from this file, or through this link, no longer stands.
    FileId gone[2] = {st.id, st.id};
    if (st.kind == FileKind::Link && stat_path(path, true, st)) gone[1] = st.id;
    if (!remove_path(path)) return 1;
    read_ahead_forget(gone, 2);
    return 0;
}

bool make_missing_folder(const std::string& path) {
    // Without its trailing '/', a file in the folder's place is found as a file.
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    FileStat st;
    // For the run a file created ahead was never there.
    if (stat_path(dir, true, st) && !create_ahead_withdraw(st.id, st.size)) return false;
    while (!create_folder(dir))
        if (errno != EEXIST || !create_ahead_withdraw(dir)) return false;
    return true;
}

std::string system_reason(int error) { return std::strerror(error); }

bool same_file(const std::string& a, const std::string& b) {
    FileStat sa;
    FileStat sb;
    return stat_path(a, true, sa) && stat_path(b, true, sb) && sa.id == sb.id;
}

bool file_id(const std::string& path, FileId& id) {
    FileStat st;
    if (!stat_path(path, true, st)) return false;
    id = st.id;
    return true;
}

void files_before_waiting() { create_ahead_settle(); }

void files_after_waiting() { read_ahead_forget_all(); }
