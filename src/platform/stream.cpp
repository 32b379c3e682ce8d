// The line reader is the hot path of every run. It works on one large block
// buffer: a line is found with memchr and handed out as a view into the
// buffer, so nothing is copied or allocated per line. Text translation never
// touches the buffered bytes (they may serve a byte-for-byte copy later):
// byte 26 shortens the block when it is read, and a CR before an LF only
// shortens the view of the line it ends.
#include "platform/stream.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/create_ahead.h"
#include "platform/made_files.h"
#include "platform/signal_catch.h"

StreamSlot g_in;
StreamSlot g_out;
StreamSlot g_report;

namespace {

constexpr size_t kReadBufferSize = STREAM_READ_BLOCK;
constexpr size_t kWriteBufferSize = size_t{16} * 1024;
constexpr char kCtrlZ = 26;

Stream* volatile g_signal_stream = nullptr;

// Makes the `n` bytes that follow `len` (the held ones first) part of what is
// read: through the filter, when there is one, which may hold some of them back.
void take_fresh(Stream& s, size_t n) {
    if (!s.filter) {
        s.len += n;
        return;
    }
    s.len += s.filter->rewrite(s.buf + s.len, n, s.at_end, s.held);
}

// Ends a text stream whose buffer holds its bytes from the top at the first
// byte 26 among them, looking only where no one has looked before; else a
// refill would read on behind it.
void end_text_at_ctrl_z(Stream& s) {
    if (s.z_at == SIZE_MAX && s.len > s.z_known) {
        if (const void* z = std::memchr(s.buf + s.z_known, kCtrlZ, s.len - s.z_known))
            s.z_at = static_cast<size_t>(static_cast<const char*>(z) - s.buf);
        s.z_known = s.len;
    }
    if (s.z_at < s.len) {
        s.len = s.z_at;
        s.at_end = true;
    }
}

// Moves the unread bytes to the front and reads more behind them, until
// some come or there are no more.
void refill(Stream& s) {
    if (s.at_end) return;
    if (s.pos > 0) {
        s.front = false;
        std::memmove(s.buf, s.buf + s.pos, s.len + s.held - s.pos);
        s.len -= s.pos;
        s.pos = 0;
    }
    size_t had = s.len;
    while (s.len == had && !s.at_end && s.len + s.held < s.cap) {
        size_t want = s.cap - s.len - s.held;
        if (s.first_read && want > STREAM_FIRST_READ) want = STREAM_FIRST_READ;
        s.first_read = false;
        if (want > s.left) want = static_cast<size_t>(s.left);
        ssize_t got = ::pread(s.fd, s.buf + s.len + s.held, want, static_cast<off_t>(s.next));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            s.at_end = true;
            take_fresh(s, s.held);
            return;
        }
        char* fresh = s.buf + s.len + s.held;
        s.next += static_cast<uint64_t>(got);
        // The size seen at the open saves the read that would only say "end".
        s.left -= static_cast<uint64_t>(got);
        if (s.left == 0) s.at_end = true;
        if (s.text) {
            if (void* z = std::memchr(fresh, kCtrlZ, static_cast<size_t>(got))) {
                got = static_cast<char*>(z) - fresh;
                s.at_end = true;
            }
        }
        take_fresh(s, s.held + static_cast<size_t>(got));
    }
}

bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool flush_held(Stream& s) {
    if (!s.failed && !write_all(s.fd, s.buf, s.pos)) s.failed = true;
    s.pos = 0;
    return !s.failed;
}

// A stream over `fd`, just opened at `path`; `st` is what fstat said of a
// file read, or holds the identity of a file created ahead (else nothing).
StreamSlot stream_over(int fd, struct stat& st, const std::string& path, bool write, bool binary) {
    if (write && g_file_watch.may_read != nullptr && g_file_watch.may_read(path)) {
        // A file the run makes may be one it reads later: whoever keeps its
        // bytes reads it again from disk while it is being written, and after.
        g_file_watch.forget(nullptr, 0);
        if (st.st_ino == 0) ::fstat(fd, &st);
        g_file_watch.writing(FileId{st.st_dev, st.st_ino}, true);
    }
    auto s = std::make_unique<Stream>();
    s->fd = fd;
    s->writing = write;
    s->text = !binary;
    s->id = FileId{st.st_dev, st.st_ino};
    // A write stream gets its buffer at its first write, since a decoded file
    // is given the caller's buffer first. A read buffer is not zero-filled:
    // a stream is opened twice for every article.
    if (!write) {
        s->size = static_cast<uint64_t>(st.st_size);
        s->left = s->size;
        s->front = true;
        s->at_end = s->left == 0;
        s->first_read = true;
        s->cap = kReadBufferSize;
        s->own = std::make_unique_for_overwrite<char[]>(s->cap);
        s->buf = s->own.get();
    }
    return s;
}

}  // namespace

StreamSlot stream_open(const std::string& path, const char* mode) {
    bool write = mode[0] == 'w';
    bool binary = std::strchr(mode, 'b') != nullptr;
    int fd;
    struct stat st {};
    if (write) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // What stands there may be a file created ahead and not yet taken:
        // for the run it is not there (and another may be created meanwhile).
        // Otherwise the caller is told that something stands there.
        while (fd < 0 && errno == EEXIST) {
            if (!create_ahead_withdraw(path)) {
                errno = EEXIST;
                break;
            }
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        }
    } else {
        // O_NONBLOCK keeps a FIFO from stalling the open (and changes nothing
        // for a regular file); only regular files are read.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
        } else if (fd >= 0 && create_ahead_withdraw(FileId{st.st_dev, st.st_ino}, static_cast<uint64_t>(st.st_size))) {
            ::close(fd);
            fd = -1;
            errno = ENOENT;
        }
    }
    if (fd < 0) return nullptr;
    return stream_over(fd, st, path, write, binary);
}

StreamSlot stream_open_recorded(const std::string& path, const char* mode) {
    const SignalsHeld held(Held::Ending);
    StreamSlot s = stream_open(path, mode);
    if (s) made_files_add(path);
    return s;
}

StreamSlot stream_over_created(int fd, FileId id, const std::string& path, const char* mode) {
    struct stat st {};
    st.st_dev = id.first;
    st.st_ino = id.second;
    return stream_over(fd, st, path, true, std::strchr(mode, 'b') != nullptr);
}

StreamSlot stream_from_read(int fd, FileId id, uint64_t offset, uint64_t length, std::shared_ptr<char[]> bytes,
                            size_t got, const char* mode, size_t ctrl_z) {
    auto s = std::make_unique<Stream>();
    s->fd = fd;
    s->text = std::strchr(mode, 'b') == nullptr;
    s->id = id;
    s->start = offset;
    s->size = length;
    s->front = true;
    if (fd < 0) {
        s->kept = std::move(bytes);
        s->buf = s->kept.get();
        s->cap = got;
        s->len = got;
        s->at_end = true;
    } else {
        s->cap = kReadBufferSize;
        s->own = std::make_unique_for_overwrite<char[]>(s->cap);
        s->buf = s->own.get();
        if (got > 0) std::memcpy(s->buf, bytes.get(), got);  // a large article opened ahead comes with none
        s->len = got;
        s->next = offset + got;
        s->left = length - got;
        s->at_end = s->left == 0;
    }
    if (ctrl_z != STREAM_LOOK) {
        s->z_known = got;
        if (ctrl_z < got) s->z_at = ctrl_z;
    }
    if (s->text) end_text_at_ctrl_z(*s);
    return s;
}

StreamSlot stream_open_range(const std::string& path, uint64_t offset, uint64_t length, const char* mode) {
    StreamSlot s = stream_open(path, mode);
    if (!s) return s;
    uint64_t size = s->left;
    if (offset > size || length > size - offset) {
        stream_close(s);
        errno = ERANGE;
        return nullptr;
    }
    s->start = offset;
    s->size = length;
    s->next = offset;
    s->left = length;
    s->at_end = length == 0;
    return s;
}

void stream_rewind(Stream& s, const char* mode) {
    s.text = std::strchr(mode, 'b') == nullptr;
    s.pos = 0;
    if (s.fd < 0) {
        // Every byte is in the buffer, as read.
        s.len = s.cap;
        s.at_end = true;
    } else if (s.front) {
        // Every byte read so far is still in the buffer, as read.
        s.len = static_cast<size_t>(s.next - s.start);
        s.at_end = s.left == 0;
    } else {
        s.len = 0;
        s.next = s.start;
        s.left = s.size;
        s.at_end = s.size == 0;
        s.first_read = true;
        s.front = true;
    }
    if (s.text) end_text_at_ctrl_z(s);
}

void stream_set_filter(Stream& s, std::unique_ptr<StreamFilter> filter) {
    s.filter = std::move(filter);
    s.z_known = 0;  // what was known of the bytes as they stood
    s.z_at = SIZE_MAX;
    if (s.fd >= 0) {
        size_t n = s.len - s.pos;
        s.len = s.pos;
        take_fresh(s, n);
        return;
    }
    // Bytes read ahead serve other readers as they are: rewrite a copy.
    s.own = std::make_unique_for_overwrite<char[]>(s.len > 0 ? s.len : 1);
    std::memcpy(s.own.get(), s.buf, s.len);
    s.kept.reset();
    s.buf = s.own.get();
    s.cap = s.len;
    size_t n = s.len;
    s.len = 0;
    take_fresh(s, n);
}

void stream_set_buffer(Stream& s, char* buffer, size_t size) {
    s.own.reset();
    s.buf = buffer;
    s.cap = size;
    s.pos = 0;
}

bool stream_read_line(Stream& s, size_t limit, std::string_view& line, bool& newline) {
    // One raw byte more than the line may hold: a CR before the LF is dropped.
    size_t window = limit;
    if (s.len - s.pos < window && !s.at_end) refill(s);
    size_t avail = s.len - s.pos;
    if (avail == 0) return false;
    const char* start = s.buf + s.pos;
    size_t max_chars = limit - 1;
    size_t span = avail < window ? avail : window;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', span));
    if (nl != nullptr) {
        // The newline counts as a character of the line; CR LF as one.
        size_t content = static_cast<size_t>(nl - start);
        size_t chars = content;
        if (content == 0 || nl[-1] != '\r' || !s.text) ++chars;
        if (chars <= max_chars) {
            line = std::string_view(start, chars - 1);
            newline = true;
            s.pos += content + 1;
            return true;
        }
    }
    size_t take = avail < max_chars ? avail : max_chars;
    line = std::string_view(start, take);
    newline = false;
    s.pos += take;
    return true;
}

std::string_view stream_peek(Stream& s, size_t want) {
    if (s.len - s.pos < want && !s.at_end) refill(s);
    return std::string_view(s.buf + s.pos, s.len - s.pos);
}

size_t stream_read(Stream& s, char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        if (s.pos == s.len) {
            if (s.at_end) break;
            if (!s.text && !s.filter && s.held == 0 && size - done >= s.cap) {
                // A large raw read goes straight to the caller's memory.
                s.front = false;
                size_t want = size - done < s.left ? size - done : static_cast<size_t>(s.left);
                ssize_t got = ::pread(s.fd, out + done, want, static_cast<off_t>(s.next));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    s.at_end = true;
                    break;
                }
                s.next += static_cast<uint64_t>(got);
                s.left -= static_cast<uint64_t>(got);
                if (s.left == 0) s.at_end = true;
                done += static_cast<size_t>(got);
                continue;
            }
            refill(s);
            if (s.pos == s.len) break;
        }
        size_t span = s.len - s.pos;
        if (span > size - done) span = size - done;
        std::memcpy(out + done, s.buf + s.pos, span);
        done += span;
        s.pos += span;
    }
    return done;
}

bool stream_flush(Stream& s) {
    if (!s.writing || s.pos == 0) return !s.failed;
    if (&s == g_signal_stream) {
        // Its handler writes out the signal stream too.
        const SignalsHeld held(Held::Ending);
        return flush_held(s);
    }
    return flush_held(s);
}

namespace {

// A write stream's own buffer, made at its first write.
void give_buffer(Stream& s) {
    if (s.buf != nullptr) return;
    s.cap = kWriteBufferSize;
    s.own = std::make_unique_for_overwrite<char[]>(s.cap);
    s.buf = s.own.get();
}

}  // namespace

char* stream_reserve(Stream& s, size_t n) {
    give_buffer(s);
    if (s.failed || n > s.cap) return nullptr;
    if (s.pos + n > s.cap && !stream_flush(s)) return nullptr;
    return s.buf + s.pos;
}

char* stream_room(Stream& s, size_t& room) {
    give_buffer(s);
    room = 0;
    if (s.failed) return nullptr;
    room = s.cap - s.pos;
    return s.buf + s.pos;
}

bool stream_write(Stream& s, const char* data, size_t n) {
    give_buffer(s);
    if (n >= s.cap) {
        // A block as large as the buffer goes straight to the descriptor.
        if (!stream_flush(s)) return false;
        if (!write_all(s.fd, data, n)) s.failed = true;
        return !s.failed;
    }
    char* room = stream_reserve(s, n);
    if (room == nullptr) return false;
    std::memcpy(room, data, n);
    // A signal handler that writes out the held bytes must find them in place first.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    stream_commit(s, n);
    return true;
}

Stream::~Stream() {
    if (fd < 0) return;  // a stream over bytes read ahead has no descriptor
    if (this == g_signal_stream) g_signal_stream = nullptr;
    stream_flush(*this);
    ::close(fd);
    if (writing && g_file_watch.writing != nullptr) g_file_watch.writing(id, false);
}

int stream_close(StreamSlot& slot) {
    if (!slot) return 0;
    bool ok = stream_flush(*slot);
    if (slot.get() == g_signal_stream) g_signal_stream = nullptr;
    if (slot->fd >= 0 && ::close(slot->fd) != 0 && slot->writing) ok = false;
    if (slot->fd >= 0 && slot->writing && g_file_watch.writing != nullptr) g_file_watch.writing(slot->id, false);
    slot->fd = -1;
    slot.reset();
    return ok ? 0 : 1;
}

void stream_flush_on_signal(Stream* s) { g_signal_stream = s; }

bool stream_signal_write(std::string_view line) {
    Stream* s = g_signal_stream;
    if (s == nullptr || !s->writing) return true;
    if (!s->failed && s->pos > 0 && !write_all(s->fd, s->buf, s->pos)) s->failed = true;
    s->pos = 0;
    if (!s->failed && !write_all(s->fd, line.data(), line.size())) s->failed = true;
    return !s->failed;
}
