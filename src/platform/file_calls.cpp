/*
 * Wraps the system calls so that callers see a descriptor, a count or a bool, with struct stat
 * turned into FileStat here. Reads and writes loop until all bytes are through, the end is reached
 * or an error stops them. The one state shared between calls is the flag that says whether
 * O_NOATIME is still tried.
 */
#include "platform/file_calls.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Cleared at the first file the process does not own: it may not keep that
// one's access time, nor, most likely, the others'.
std::atomic<bool> g_noatime{true};

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISLNK(mode)) return FileKind::Link;
    return FileKind::Other;
}

void fill(const struct stat& from, FileStat& st) {
    st.id = FileId{from.st_dev, from.st_ino};
    st.size = static_cast<uint64_t>(from.st_size);
    st.kind = kind_of(from.st_mode);
}

}  // namespace

bool stat_path(const std::string& path, bool follow, FileStat& st) {
    struct stat raw {};
    if ((follow ? ::stat(path.c_str(), &raw) : ::lstat(path.c_str(), &raw)) != 0) return false;
    fill(raw, st);
    return true;
}

int create_new_file(const std::string& path, FileId* id) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 || id == nullptr) return fd;
    struct stat raw {};
    if (::fstat(fd, &raw) != 0) {
        // unlink and close may change errno, and the caller is to see why fstat failed.
        const int error = errno;
        ::unlink(path.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    *id = FileId{raw.st_dev, raw.st_ino};
    return fd;
}

int open_regular_file(const std::string& path, FileStat& st) {
    // O_NONBLOCK keeps a FIFO from stalling the open, and changes nothing for
    // a regular file.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    if (g_noatime.load(std::memory_order_relaxed)) {
        fd = ::open(path.c_str(), kFlags | O_NOATIME);
        // EPERM clears the flag, which lets the plain open below run for this same file. After
        // another error, such as ENOENT, the flag stays as it was, and while it is set no second
        // open is made.
        if (fd < 0 && errno == EPERM) g_noatime.store(false, std::memory_order_relaxed);
    }
    if (fd < 0 && !g_noatime.load(std::memory_order_relaxed)) fd = ::open(path.c_str(), kFlags);
    if (fd < 0) return -1;
    struct stat raw {};
    // The check is made on the open descriptor, so it holds for the very file that will be read,
    // whatever happens to the name meanwhile.
    if (::fstat(fd, &raw) != 0 || !S_ISREG(raw.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    fill(raw, st);
    return fd;
}

size_t read_at(int fd, uint64_t offset, char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        // pread leaves the descriptor's own position alone.
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too, or the loop might never end.
        if (put <= 0) return false;
        data += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Not repeated after EINTR: Linux has freed the number by then, and another thread may already
// hold it.
bool close_file(int fd) { return ::close(fd) == 0; }

bool remove_path(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool create_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

void read_soon(int fd, uint64_t offset, uint64_t length) {
    ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}
