// The reader keeps one buffer of the file from the start of the message it
// is about to hand out. Each block read goes through the message-start
// search once, and the messages it completes are handed out from the buffer
// without a copy; only the unfinished message at the buffer's end moves to
// its front before the next block. A message larger than the buffer is let
// go of as it is read: its place is still known, its bytes are not kept.
#include "mbox/mbox_reader.h"

#include <cstring>
#include <string_view>

namespace {

constexpr size_t kReaderBuffer = size_t{1024} * 1024;

// Moves the bytes from `from` (a buffer offset) on to the buffer's front.
void keep_from(MboxReader& r, size_t from) {
    if (from == 0) return;
    if (r.buf.use_count() > 1) {
        // Someone still reads the old bytes: they stay as they are.
        std::shared_ptr<char[]> fresh = std::make_unique_for_overwrite<char[]>(r.cap);
        std::memcpy(fresh.get(), r.buf.get() + from, r.len - from);
        r.buf = std::move(fresh);
    } else {
        std::memmove(r.buf.get(), r.buf.get() + from, r.len - from);
    }
    r.buf_at += from;
    r.len -= from;
}

// Reads the next block behind the bytes kept and finds the message starts in it.
void read_more(MboxReader& r) {
    keep_from(r, r.current > r.buf_at ? static_cast<size_t>(r.current - r.buf_at) : 0);
    if (r.len == r.cap) {
        // The message fills the buffer: keep only what a start on its edge may reach back into.
        r.oversized = true;
        keep_from(r, r.len - kMboxContext);
    }
    size_t got = stream_read(*r.file, r.buf.get() + r.len, r.cap - r.len);
    if (got == 0) {
        r.at_end = true;
        return;
    }
    uint64_t at = r.buf_at + r.len;
    std::string_view block(r.buf.get() + r.len, got);
    r.len += got;
    uint64_t start = 0;
    while (mbox_next_start(r.scan, block, at, start)) r.starts.push_back(start);
}

}  // namespace

void mbox_open(MboxReader& reader, Stream& file) {
    reader = MboxReader{};
    reader.file = &file;
    reader.cap = kReaderBuffer;
    reader.buf = std::make_unique_for_overwrite<char[]>(reader.cap);
}

bool mbox_next_message(MboxReader& reader, MboxMessage& message) {
    message.bytes.reset();
    for (;;) {
        // The first start is where the first message begins.
        while (!reader.starts.empty() && reader.starts.front() <= reader.current) reader.starts.pop_front();
        if (!reader.starts.empty() || reader.at_end) break;
        read_more(reader);
    }
    uint64_t end = reader.starts.empty() ? reader.buf_at + reader.len : reader.starts.front();
    if (end <= reader.current) return false;
    message.number = ++reader.count;
    message.offset = reader.current;
    message.length = end - reader.current;
    if (!reader.oversized && reader.current >= reader.buf_at)
        message.bytes = std::shared_ptr<char[]>(reader.buf, reader.buf.get() + (reader.current - reader.buf_at));
    reader.current = end;
    reader.oversized = false;
    return true;
}
