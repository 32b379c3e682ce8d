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

#include "platform/file_calls.h"
#include "platform/signal_catch.h"

StreamSlot g_in;
StreamSlot g_out;
StreamSlot g_report;

namespace {

constexpr size_t kReadBufferSize = STREAM_READ_BLOCK;
constexpr size_t kWriteBufferSize = size_t{16} * 1024;
constexpr char kCtrlZ = 26;

Stream* volatile g_signal_stream = nullptr;

}  // namespace

// The stream's own helpers, which reach into it.
struct Stream::Core {
    static void take_fresh(Stream& s, size_t n);
    static void end_text_at_ctrl_z(Stream& s);
    static void refill(Stream& s);
    static bool flush_held(Stream& s);
    static void give_buffer(Stream& s);
    static StreamSlot for_writing(int fd, FileId id, const char* mode);
    static StreamSlot for_reading(int fd, const FileStat& st, const char* mode);
    static StreamSlot created(const std::string& path, const char* mode, bool recorded);
    static bool close(Stream& s);
};

// Makes the `n` bytes that follow `len_` (the held ones first) part of what
// is read: through the filter, when there is one, which may hold some of
// them back.
void Stream::Core::take_fresh(Stream& s, size_t n) {
    if (!s.filter_) {
        s.len_ += n;
        return;
    }
    s.len_ += s.filter_->rewrite(s.buf_ + s.len_, n, s.at_end_, s.held_);
}

// Ends a text stream whose buffer holds its bytes from the top at the
// first byte 26 among them, looking only where no one has looked before;
// else a refill would read on behind it.
void Stream::Core::end_text_at_ctrl_z(Stream& s) {
    if (s.z_at_ == SIZE_MAX && s.len_ > s.z_known_) {
        if (const void* z = std::memchr(s.buf_ + s.z_known_, kCtrlZ, s.len_ - s.z_known_))
            s.z_at_ = static_cast<size_t>(static_cast<const char*>(z) - s.buf_);
        s.z_known_ = s.len_;
    }
    if (s.z_at_ < s.len_) {
        s.len_ = s.z_at_;
        s.at_end_ = true;
    }
}

// Moves the unread bytes to the front and reads more behind them, until
// some come or there are no more.
void Stream::Core::refill(Stream& s) {
    if (s.at_end_) return;
    if (s.pos_ > 0) {
        s.front_ = false;
        std::memmove(s.buf_, s.buf_ + s.pos_, s.len_ + s.held_ - s.pos_);
        s.len_ -= s.pos_;
        s.pos_ = 0;
    }
    size_t had = s.len_;
    while (s.len_ == had && !s.at_end_ && s.len_ + s.held_ < s.cap_) {
        size_t want = s.cap_ - s.len_ - s.held_;
        if (s.first_read_ && want > STREAM_FIRST_READ) want = STREAM_FIRST_READ;
        s.first_read_ = false;
        if (want > s.left_) want = static_cast<size_t>(s.left_);
        char* fresh = s.buf_ + s.len_ + s.held_;
        size_t got = read_at(s.fd_, s.next_, fresh, want);
        if (got == 0) {
            s.at_end_ = true;
            take_fresh(s, s.held_);
            return;
        }
        s.next_ += got;
        // The size seen at the open saves the read that would only say "end".
        s.left_ -= got;
        if (s.left_ == 0) s.at_end_ = true;
        if (s.text_) {
            if (void* z = std::memchr(fresh, kCtrlZ, got)) {
                got = static_cast<size_t>(static_cast<char*>(z) - fresh);
                s.at_end_ = true;
            }
        }
        take_fresh(s, s.held_ + got);
    }
}

bool Stream::Core::flush_held(Stream& s) {
    if (!s.failed_ && !write_all(s.fd_, s.buf_, s.pos_)) s.failed_ = true;
    s.pos_ = 0;
    return !s.failed_;
}

// A write stream's own buffer, made at its first write.
void Stream::Core::give_buffer(Stream& s) {
    if (s.buf_ != nullptr) return;
    s.cap_ = kWriteBufferSize;
    s.own_ = std::make_unique_for_overwrite<char[]>(s.cap_);
    s.buf_ = s.own_.get();
}

// A write stream over `fd`, the file `id` just created at `path`. It gets
// its buffer at its first write, since a decoded file is given the
// caller's buffer first.
StreamSlot Stream::Core::for_writing(int fd, FileId id, const char* mode) {
    auto s = std::make_unique<Stream>();
    s->fd_ = fd;
    s->writing_ = true;
    s->text_ = std::strchr(mode, 'b') == nullptr;
    s->id_ = id;
    return s;
}

// A read stream over `fd`, the file `st` just opened. Its buffer is not
// zero-filled: a stream is opened twice for every article.
StreamSlot Stream::Core::for_reading(int fd, const FileStat& st, const char* mode) {
    auto s = std::make_unique<Stream>();
    s->fd_ = fd;
    s->text_ = std::strchr(mode, 'b') == nullptr;
    s->id_ = st.id;
    s->size_ = st.size;
    s->left_ = s->size_;
    s->front_ = true;
    s->at_end_ = s->left_ == 0;
    s->first_read_ = true;
    s->cap_ = kReadBufferSize;
    s->own_ = std::make_unique_for_overwrite<char[]>(s->cap_);
    s->buf_ = s->own_.get();
    return s;
}

// A write stream over a file created as `path`, or null with errno set.
StreamSlot Stream::Core::created(const std::string& path, const char* mode, bool recorded) {
    FileId id;
    const int fd = create_file(path, id, recorded);
    return fd < 0 ? nullptr : for_writing(fd, id, mode);
}

// Closes the descriptor of `s`; false when that failed for a write stream.
bool Stream::Core::close(Stream& s) {
    if (s.fd_ < 0) return true;  // a stream over bytes read ahead has no descriptor
    const bool ok = close_file(s.fd_) || !s.writing_;
    if (s.writing_) file_written(s.id_);
    s.fd_ = -1;
    return ok;
}

StreamSlot stream_open(const std::string& path, const char* mode) {
    if (mode[0] == 'w') return Stream::Core::created(path, mode, false);
    FileStat st;
    const int fd = open_file_to_read(path, st);
    return fd < 0 ? nullptr : Stream::Core::for_reading(fd, st, mode);
}

StreamSlot stream_open_recorded(const std::string& path, const char* mode) {
    return Stream::Core::created(path, mode, true);
}

StreamSlot stream_over_created(int fd, FileId id, const std::string& path, const char* mode) {
    file_made(path, id);
    return Stream::Core::for_writing(fd, id, mode);
}

StreamSlot stream_take_ahead(size_t index, const std::string& path, const char* mode, bool recorded) {
    FileId id;
    const int fd = take_created_file(index, path, id, recorded);
    return fd < 0 ? nullptr : Stream::Core::for_writing(fd, id, mode);
}

StreamSlot stream_from_read(int fd, FileId id, uint64_t offset, uint64_t length, std::shared_ptr<char[]> bytes,
                            size_t got, const char* mode, size_t ctrl_z) {
    auto s = std::make_unique<Stream>();
    s->fd_ = fd;
    s->text_ = std::strchr(mode, 'b') == nullptr;
    s->id_ = id;
    s->start_ = offset;
    s->size_ = length;
    s->front_ = true;
    if (fd < 0) {
        s->kept_ = std::move(bytes);
        s->buf_ = s->kept_.get();
        s->cap_ = got;
        s->len_ = got;
        s->at_end_ = true;
    } else {
        s->cap_ = kReadBufferSize;
        s->own_ = std::make_unique_for_overwrite<char[]>(s->cap_);
        s->buf_ = s->own_.get();
        if (got > 0) std::memcpy(s->buf_, bytes.get(), got);  // a large article opened ahead comes with none
        s->len_ = got;
        s->next_ = offset + got;
        s->left_ = length - got;
        s->at_end_ = s->left_ == 0;
    }
    if (ctrl_z != STREAM_LOOK) {
        s->z_known_ = got;
        if (ctrl_z < got) s->z_at_ = ctrl_z;
    }
    if (s->text_) Stream::Core::end_text_at_ctrl_z(*s);
    return s;
}

StreamSlot stream_open_range(const std::string& path, uint64_t offset, uint64_t length, const char* mode) {
    StreamSlot s = stream_open(path, mode);
    if (!s) return s;
    uint64_t size = s->left_;
    if (offset > size || length > size - offset) {
        stream_close(s);
        errno = ERANGE;
        return nullptr;
    }
    s->start_ = offset;
    s->size_ = length;
    s->next_ = offset;
    s->left_ = length;
    s->at_end_ = length == 0;
    return s;
}

void stream_rewind(Stream& s, const char* mode) {
    s.text_ = std::strchr(mode, 'b') == nullptr;
    s.pos_ = 0;
    if (s.fd_ < 0) {
        // Every byte is in the buffer, as read.
        s.len_ = s.cap_;
        s.at_end_ = true;
    } else if (s.front_) {
        // Every byte read so far is still in the buffer, as read.
        s.len_ = static_cast<size_t>(s.next_ - s.start_);
        s.at_end_ = s.left_ == 0;
    } else {
        s.len_ = 0;
        s.next_ = s.start_;
        s.left_ = s.size_;
        s.at_end_ = s.size_ == 0;
        s.first_read_ = true;
        s.front_ = true;
    }
    if (s.text_) Stream::Core::end_text_at_ctrl_z(s);
}

void stream_set_filter(Stream& s, std::unique_ptr<StreamFilter> filter) {
    s.filter_ = std::move(filter);
    s.z_known_ = 0;  // what was known of the bytes as they stood
    s.z_at_ = SIZE_MAX;
    if (s.fd_ >= 0) {
        size_t n = s.len_ - s.pos_;
        s.len_ = s.pos_;
        Stream::Core::take_fresh(s, n);
        return;
    }
    // Bytes read ahead serve other readers as they are: rewrite a copy.
    s.own_ = std::make_unique_for_overwrite<char[]>(s.len_ > 0 ? s.len_ : 1);
    std::memcpy(s.own_.get(), s.buf_, s.len_);
    s.kept_.reset();
    s.buf_ = s.own_.get();
    s.cap_ = s.len_;
    size_t n = s.len_;
    s.len_ = 0;
    Stream::Core::take_fresh(s, n);
}

void stream_set_buffer(Stream& s, char* buffer, size_t size) {
    s.own_.reset();
    s.buf_ = buffer;
    s.cap_ = size;
    s.pos_ = 0;
}

bool stream_read_line(Stream& s, size_t limit, std::string_view& line, bool& newline) {
    // One raw byte more than the line may hold: a CR before the LF is dropped.
    size_t window = limit;
    if (s.len_ - s.pos_ < window && !s.at_end_) Stream::Core::refill(s);
    size_t avail = s.len_ - s.pos_;
    if (avail == 0) return false;
    const char* start = s.buf_ + s.pos_;
    size_t max_chars = limit - 1;
    size_t span = avail < window ? avail : window;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', span));
    if (nl != nullptr) {
        // The newline counts as a character of the line; CR LF as one.
        size_t content = static_cast<size_t>(nl - start);
        size_t chars = content;
        if (content == 0 || nl[-1] != '\r' || !s.text_) ++chars;
        if (chars <= max_chars) {
            line = std::string_view(start, chars - 1);
            newline = true;
            s.pos_ += content + 1;
            return true;
        }
    }
    size_t take = avail < max_chars ? avail : max_chars;
    line = std::string_view(start, take);
    newline = false;
    s.pos_ += take;
    return true;
}

std::string_view stream_peek(Stream& s, size_t want) {
    if (s.len_ - s.pos_ < want && !s.at_end_) Stream::Core::refill(s);
    return std::string_view(s.buf_ + s.pos_, s.len_ - s.pos_);
}

size_t stream_read(Stream& s, char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        if (s.pos_ == s.len_) {
            if (s.at_end_) break;
            if (!s.text_ && !s.filter_ && s.held_ == 0 && size - done >= s.cap_) {
                // A large raw read goes straight to the caller's memory.
                s.front_ = false;
                size_t want = size - done < s.left_ ? size - done : static_cast<size_t>(s.left_);
                const size_t got = read_at(s.fd_, s.next_, out + done, want);
                if (got == 0) {
                    s.at_end_ = true;
                    break;
                }
                s.next_ += got;
                s.left_ -= got;
                if (s.left_ == 0) s.at_end_ = true;
                done += got;
                continue;
            }
            Stream::Core::refill(s);
            if (s.pos_ == s.len_) break;
        }
        size_t span = s.len_ - s.pos_;
        if (span > size - done) span = size - done;
        std::memcpy(out + done, s.buf_ + s.pos_, span);
        done += span;
        s.pos_ += span;
    }
    return done;
}

bool stream_flush(Stream& s) {
    if (!s.writing_ || s.pos_ == 0) return !s.failed_;
    if (&s == g_signal_stream) {
        // Its handler writes out the signal stream too.
        const SignalsHeld held(Held::Ending);
        return Stream::Core::flush_held(s);
    }
    return Stream::Core::flush_held(s);
}

char* stream_reserve(Stream& s, size_t n) {
    Stream::Core::give_buffer(s);
    if (s.failed_ || n > s.cap_) return nullptr;
    if (s.pos_ + n > s.cap_ && !stream_flush(s)) return nullptr;
    return s.buf_ + s.pos_;
}

char* stream_room(Stream& s, size_t& room) {
    Stream::Core::give_buffer(s);
    room = 0;
    if (s.failed_) return nullptr;
    room = s.cap_ - s.pos_;
    return s.buf_ + s.pos_;
}

bool stream_write(Stream& s, const char* data, size_t n) {
    Stream::Core::give_buffer(s);
    if (n >= s.cap_) {
        // A block as large as the buffer goes straight to the descriptor.
        if (!stream_flush(s)) return false;
        if (!write_all(s.fd_, data, n)) s.failed_ = true;
        return !s.failed_;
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
    if (fd_ < 0) return;
    if (this == g_signal_stream) g_signal_stream = nullptr;
    stream_flush(*this);
    Core::close(*this);
}

int stream_close(StreamSlot& slot) {
    if (!slot) return 0;
    bool ok = stream_flush(*slot);
    if (slot.get() == g_signal_stream) g_signal_stream = nullptr;
    if (!Stream::Core::close(*slot)) ok = false;
    slot.reset();
    return ok ? 0 : 1;
}

void stream_flush_on_signal(Stream* s) { g_signal_stream = s; }

bool stream_signal_write(std::string_view line) {
    Stream* s = g_signal_stream;
    if (s == nullptr || !s->writing_) return true;
    if (!s->failed_ && s->pos_ > 0 && !write_all(s->fd_, s->buf_, s->pos_)) s->failed_ = true;
    s->pos_ = 0;
    if (!s->failed_ && !write_all(s->fd_, line.data(), line.size())) s->failed_ = true;
    return !s->failed_;
}
