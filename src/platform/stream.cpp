// The line reader is the hot path of every run. It works on one large block
// buffer: a line is found with memchr and handed out as a view into the
// buffer, so nothing is copied or allocated per line. Text translation is
// done a block at a time (byte 26 cuts the block when it is read) and, for
// CR LF, only at the one place where a line ends.
#include "platform/stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kReadBufferSize = size_t{128} * 1024;
constexpr size_t kWriteBufferSize = size_t{16} * 1024;
constexpr char kCtrlZ = 26;

// Moves the unread bytes to the front and reads more behind them.
void refill(Stream& s) {
    if (s.at_end) return;
    if (s.pos > 0) {
        std::memmove(s.buf, s.buf + s.pos, s.len - s.pos);
        s.len -= s.pos;
        s.pos = 0;
    }
    while (s.len < s.cap) {
        ssize_t got = ::read(s.fd, s.buf + s.len, s.cap - s.len);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            s.at_end = true;
            return;
        }
        char* fresh = s.buf + s.len;
        // The size seen at the open saves the read that would only say "end".
        s.unread -= got;
        if (s.unread <= 0) s.at_end = true;
        if (s.text) {
            if (void* z = std::memchr(fresh, kCtrlZ, static_cast<size_t>(got))) {
                s.len += static_cast<size_t>(static_cast<char*>(z) - fresh);
                s.at_end = true;
                return;
            }
        }
        s.len += static_cast<size_t>(got);
        return;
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

}  // namespace

StreamSlot stream_open(const std::string& path, const char* mode) {
    bool write = mode[0] == 'w';
    bool binary = std::strchr(mode, 'b') != nullptr;
    int fd;
    struct stat st {};
    if (write) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } else {
        // O_NONBLOCK keeps a FIFO from stalling the open (and changes nothing
        // for a regular file); only regular files are read.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
        }
    }
    if (fd < 0) return nullptr;
    auto s = std::make_unique<Stream>();
    s->fd = fd;
    s->unread = write ? 0 : st.st_size;
    s->writing = write;
    s->text = !binary;
    // Not zero-filled: a stream is opened twice for every article.
    s->cap = write ? kWriteBufferSize : kReadBufferSize;
    s->own = std::make_unique_for_overwrite<char[]>(s->cap);
    s->buf = s->own.get();
    return s;
}

void stream_set_buffer(Stream& s, char* buffer, size_t size) {
    s.own.reset();
    s.buf = buffer;
    s.cap = size;
    s.pos = 0;
}

bool stream_read_line(Stream& s, size_t limit, std::string_view& line) {
    // One raw byte more than the line may hold: a CR before the LF is dropped.
    size_t window = limit;
    if (s.len - s.pos < window && !s.at_end) refill(s);
    size_t avail = s.len - s.pos;
    if (avail == 0) return false;
    char* start = s.buf + s.pos;
    size_t max_chars = limit - 1;
    size_t span = avail < window ? avail : window;
    char* nl = static_cast<char*>(std::memchr(start, '\n', span));
    if (nl != nullptr) {
        size_t content = static_cast<size_t>(nl - start);
        if (s.text && content > 0 && nl[-1] == '\r') {
            if (content <= max_chars) {
                nl[-1] = '\n';
                line = std::string_view(start, content);
                s.pos += content + 1;
                return true;
            }
        } else if (content + 1 <= max_chars) {
            line = std::string_view(start, content + 1);
            s.pos += content + 1;
            return true;
        }
    }
    size_t take = avail < max_chars ? avail : max_chars;
    line = std::string_view(start, take);
    s.pos += take;
    return true;
}

size_t stream_read(Stream& s, char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        if (s.len - s.pos < 2 && !s.at_end) refill(s);
        size_t avail = s.len - s.pos;
        if (avail == 0) break;
        char* start = s.buf + s.pos;
        size_t want = size - done;
        size_t span = avail < want ? avail : want;
        char* cr = s.text ? static_cast<char*>(std::memchr(start, '\r', span)) : nullptr;
        if (cr == nullptr) {
            std::memcpy(out + done, start, span);
            done += span;
            s.pos += span;
            continue;
        }
        size_t before = static_cast<size_t>(cr - start);
        std::memcpy(out + done, start, before);
        done += before;
        s.pos += before;
        if (s.len - s.pos < 2 && !s.at_end) refill(s);  // is an LF behind this CR?
        if (s.len - s.pos >= 2 && s.buf[s.pos + 1] == '\n') {
            s.pos += 1;  // drop the CR; the LF is copied next round
        } else {
            out[done++] = '\r';
            s.pos += 1;
        }
    }
    return done;
}

bool stream_flush(Stream& s) {
    if (!s.writing || s.pos == 0) return !s.failed;
    if (!s.failed && !write_all(s.fd, s.buf, s.pos)) s.failed = true;
    s.pos = 0;
    return !s.failed;
}

char* stream_reserve(Stream& s, size_t n) {
    if (s.failed || n > s.cap) return nullptr;
    if (s.pos + n > s.cap && !stream_flush(s)) return nullptr;
    return s.buf + s.pos;
}

bool stream_write(Stream& s, const char* data, size_t n) {
    if (n >= s.cap) {
        // A block as large as the buffer goes straight to the descriptor.
        if (!stream_flush(s)) return false;
        if (!write_all(s.fd, data, n)) s.failed = true;
        return !s.failed;
    }
    char* room = stream_reserve(s, n);
    if (room == nullptr) return false;
    std::memcpy(room, data, n);
    stream_commit(s, n);
    return true;
}

Stream::~Stream() {
    if (fd < 0) return;
    stream_flush(*this);
    ::close(fd);
}

int stream_close(StreamSlot& slot) {
    if (!slot) return 0;
    bool ok = stream_flush(*slot);
    if (::close(slot->fd) != 0 && slot->writing) ok = false;
    slot->fd = -1;
    slot.reset();
    return ok ? 0 : 1;
}
