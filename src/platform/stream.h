// Buffered file streams over the descriptors the door to the file system
// opens (files.h): text-mode line reads that drop a CR before an LF and stop
// at byte 26, raw block reads, and checked writes. Reads never change the
// bytes they buffer; every file opened for writing is created new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

/// A rewriting of what a read stream hands out, made on its bytes as they come
/// in, a block at a time (the unquoting of a mailbox message is one).
struct StreamFilter {
    virtual ~StreamFilter() = default;
    /// Rewrites block[0..n) in place and returns the count of the bytes now
    /// final, at its front. `held` bytes may follow them that are not final
    /// yet: they are given again in front of the bytes that come next. With
    /// `last` (no more bytes follow) nothing is held.
    virtual size_t rewrite(char* block, size_t n, bool last, size_t& held) = 0;
};

class Stream;
using StreamSlot = std::unique_ptr<Stream>;

/// A buffered stream over a file, or over bytes read ahead. Callers see what
/// the accessors show and go through the functions below; only those touch
/// its buffer and its place in the file.
class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    /// A stream dropped without stream_close still flushes and closes, quietly.
    ~Stream();

    /// The file's device and inode, from the open descriptor.
    FileId id() const { return id_; }
    /// Reading: no more bytes come from the file, so what is buffered from
    /// the read position on is all that is left.
    bool all_buffered() const { return at_end_; }
    /// Reading: the bytes buffered from the read position on.
    size_t buffered() const { return len_ - pos_; }
    /// Reading: the bytes of the file (or its range) not read into the buffer yet.
    uint64_t left_in_file() const { return left_; }
    /// Reading: where the read position stands in the buffer; for a stream
    /// over bytes in place (stream_from_read without a descriptor), how many
    /// of them have been read.
    size_t read_position() const { return pos_; }

private:
    struct Core;  // stream.cpp's helpers
    friend StreamSlot stream_open(const std::string& path, const char* mode);
    friend StreamSlot stream_open_recorded(const std::string& path, const char* mode);
    friend StreamSlot stream_over_created(int fd, FileId id, const std::string& path, const char* mode);
    friend StreamSlot stream_take_ahead(size_t index, const std::string& path, const char* mode, bool recorded);
    friend StreamSlot stream_from_read(int fd, FileId id, uint64_t offset, uint64_t length,
                                       std::shared_ptr<char[]> bytes, size_t got, const char* mode, size_t ctrl_z);
    friend StreamSlot stream_open_range(const std::string& path, uint64_t offset, uint64_t length, const char* mode);
    friend void stream_set_filter(Stream& s, std::unique_ptr<StreamFilter> filter);
    friend void stream_rewind(Stream& s, const char* mode);
    friend void stream_set_buffer(Stream& s, char* buffer, size_t size);
    friend bool stream_read_line(Stream& s, size_t limit, std::string_view& line, bool& newline);
    friend std::string_view stream_peek(Stream& s, size_t want);
    friend void stream_skip(Stream& s, size_t n);
    friend size_t stream_read(Stream& s, char* out, size_t size);
    friend bool stream_write(Stream& s, const char* data, size_t n);
    friend char* stream_reserve(Stream& s, size_t n);
    friend void stream_commit(Stream& s, size_t n);
    friend char* stream_room(Stream& s, size_t& room);
    friend bool stream_flush(Stream& s);
    friend int stream_close(StreamSlot& slot);
    friend bool stream_signal_write(std::string_view line);

    int fd_ = -1;
    bool writing_ = false;
    bool text_ = false;
    bool at_end_ = false;                   // reading: no more bytes will come from the descriptor
    bool first_read_ = false;               // reading: nothing read from the descriptor yet
    bool failed_ = false;                   // a write or flush has failed; later writes fail too
    uint64_t start_ = 0;                    // reading: file offset of the stream's first byte
    uint64_t size_ = 0;                     // reading: bytes of the file (or its range)
    bool front_ = false;                    // reading: buf_[0] is its first byte, and buf_ holds every byte read so far
    uint64_t next_ = 0;                     // reading: file offset of the next read
    uint64_t left_ = 0;                     // reading: bytes of the file (or its range) not yet read
    std::unique_ptr<StreamFilter> filter_;  // reading: rewrites the bytes as they come in
    size_t held_ = 0;                       // reading: bytes behind `len_` that the filter holds back
    FileId id_{};                           // the file's device and inode, from the open descriptor
    std::unique_ptr<char[]> own_;           // the buffer when the caller supplies none
    std::shared_ptr<char[]> kept_;          // reading: bytes read ahead that serve as the buffer
    char* buf_ = nullptr;
    size_t cap_ = 0;
    size_t pos_ = 0;          // reading: next unread byte; writing: bytes held
    size_t len_ = 0;          // reading: bytes in the buffer
    size_t z_known_ = 0;      // reading: of the bytes from the top, how many were looked through for a byte 26
    size_t z_at_ = SIZE_MAX;  // reading: where the first byte 26 among them stands; SIZE_MAX: none
};

/// Opens `path` with mode "r", "rt" (text reads), "rb" (raw reads), "w" (text writes) or "wb".
/// A write mode creates the file as create_file does: new, mode 0666 less the
/// umask, so an existing file or link is never written through. A read mode
/// opens regular files only (open_file_to_read). Returns null on failure, with
/// errno telling why (EEXIST: something already stands at the path).
StreamSlot stream_open(const std::string& path, const char* mode);

/// As stream_open for writing, with the file it creates recorded among the
/// files an early end of the run removes (made_files), the ending signals
/// held over both: a signal finds the file recorded as soon as it exists.
StreamSlot stream_open_recorded(const std::string& path, const char* mode);

/// A write stream with mode "w" or "wb" over `fd`, the file `id` at `path`
/// just created as stream_open creates one (by another thread); the stream
/// owns `fd`.
StreamSlot stream_over_created(int fd, FileId id, const std::string& path, const char* mode);

/// A write stream with mode "w" or "wb" over file `index` of the files
/// created ahead, when it was created as `path` (see take_created_file, which
/// records it with `recorded`); null when it was not: the caller creates the
/// file itself.
StreamSlot stream_take_ahead(size_t index, const std::string& path, const char* mode, bool recorded);

/// The size of a read stream's block buffer.
constexpr size_t STREAM_READ_BLOCK = size_t{128} * 1024;

/// The most a stream opened on a file reads at first: a reader often wants
/// only an article's headers and first lines.
constexpr size_t STREAM_FIRST_READ = size_t{16} * 1024;

/// For stream_from_read: where the first byte 26 stands among the bytes
/// read is not known yet, and a text stream looks for it.
constexpr size_t STREAM_LOOK = SIZE_MAX;

/// A read stream with mode "r", "rt" or "rb" over the `length` bytes of a file
/// (`id`) from `offset` on, some of them already read: `got` bytes at `bytes`.
/// When `fd` is -1 they are all of them and the stream reads from them in
/// place; otherwise they are the first (at most STREAM_READ_BLOCK) and the
/// rest is read from `fd`, which the stream then owns. `ctrl_z`, when the
/// reader looked: where the first byte 26 among the `got` bytes stands (`got`
/// when none does), so that a text stream ends there without a look of its own.
StreamSlot stream_from_read(int fd, FileId id, uint64_t offset, uint64_t length, std::shared_ptr<char[]> bytes,
                            size_t got, const char* mode, size_t ctrl_z = STREAM_LOOK);

/// Opens `length` bytes of the regular file at `path` from `offset` on for
/// reading with `mode`, as if they were a file of their own. Null, with errno
/// set (ERANGE: the file no longer holds them all), when that cannot be done.
StreamSlot stream_open_range(const std::string& path, uint64_t offset, uint64_t length, const char* mode);

/// Gives a read stream that has handed out nothing yet a filter for all it reads.
void stream_set_filter(Stream& s, std::unique_ptr<StreamFilter> filter);

/// Moves a read stream without a filter back to its first byte, to be read on
/// with `mode` ("rt" or "rb"): over the bytes it holds when it holds them all,
/// else from its descriptor again, so an article is opened once however often
/// it is looked at.
void stream_rewind(Stream& s, const char* mode);

/// Gives a write stream the caller's buffer (full buffering); call before any write.
void stream_set_buffer(Stream& s, char* buffer, size_t size);

/// Reads the next line of at most `limit` - 1 characters, its newline counted
/// when one comes within that count. `line` receives the characters without
/// the newline (a text stream's CR before it dropped) and stays valid until the
/// next read; `newline` tells whether the line ended with one. Returns false
/// at the end of the file or on a read error.
bool stream_read_line(Stream& s, size_t limit, std::string_view& line, bool& newline);

/// The bytes buffered from the read position on, after reading more when
/// fewer than `want` (at most STREAM_READ_BLOCK) are there and the file has
/// more; empty at the end. Valid until the next read.
std::string_view stream_peek(Stream& s, size_t want);

/// Moves the read position `n` bytes on (at most what stream_peek gave).
inline void stream_skip(Stream& s, size_t n) { s.pos_ += n; }

/// Reads up to `size` bytes as they stand in the file (a text stream still ends
/// at byte 26). Returns the count; 0 at the end.
size_t stream_read(Stream& s, char* out, size_t size);

/// Writes `n` bytes; returns false when they cannot all be written.
bool stream_write(Stream& s, const char* data, size_t n);
inline bool stream_write(Stream& s, std::string_view text) { return stream_write(s, text.data(), text.size()); }

/// Room for `n` bytes at the end of a write stream's buffer, flushing first
/// when needed, so that a caller can produce bytes in place; null when the
/// flush failed. stream_commit then counts the bytes produced.
char* stream_reserve(Stream& s, size_t n);
inline void stream_commit(Stream& s, size_t n) { s.pos_ += n; }

/// Where the room left in a write stream's buffer begins, and in `room` how
/// much there is, without a flush: for a caller that produces as many bytes
/// in place as fit. Null once a write has failed.
char* stream_room(Stream& s, size_t& room);

/// Flushes held bytes to the descriptor; returns false on failure.
bool stream_flush(Stream& s);

/// Flushes and closes the stream in `slot` and empties the slot.
/// Returns 0, or 1 when a flush or the close failed. An empty slot gives 0.
int stream_close(StreamSlot& slot);

/// Lets the signal handler write out what `s` holds (null: no stream), so that
/// a run ended by a signal keeps everything written to it. Its flushes then
/// hold the signals off, so that no byte is written twice.
void stream_flush_on_signal(Stream* s);

/// From a signal handler: writes the held bytes of the stream named by
/// stream_flush_on_signal, then `line`, with async-signal-safe calls only.
/// False when a write to that stream has failed, then or before; true
/// without such a stream.
bool stream_signal_write(std::string_view line);

/// The stream slots of the run: the current input, the current output (a
/// decoded file or a copy) and the report file; each empty while nothing is
/// open in it.
extern StreamSlot g_in;
extern StreamSlot g_out;
extern StreamSlot g_report;
