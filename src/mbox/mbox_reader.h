// Reads a mailbox file as the messages it holds, one at a time, from start to
// end and once, with bounded memory whatever its size: each message's place
// in the file and, when it fits the reader's buffer, its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "mbox/mbox.h"
#include "platform/stream.h"

/// One message of a mailbox.
struct MboxMessage {
    uint32_t number = 0;  ///< its place in the file, from 1
    uint64_t offset = 0;  ///< where its "From " line begins
    uint64_t length = 0;  ///< its bytes, up to the next message or the end of the file
    /// Its bytes, valid until the next call of mbox_next_message; null when
    /// the message is larger than the reader's buffer.
    std::shared_ptr<char[]> bytes;
};

/// Where the reading of one mailbox file stands.
struct MboxReader {
    Stream* file = nullptr;  // read as raw bytes from the file's first byte on
    MboxScan scan;
    std::deque<uint64_t> starts;  // message starts found and not yet handed out
    std::shared_ptr<char[]> buf;
    size_t cap = 0;
    uint64_t buf_at = 0;  // file offset of buf[0]
    size_t len = 0;
    uint64_t current = 0;    // where the next message begins
    bool oversized = false;  // bytes of the next message were let go of for want of room
    bool at_end = false;
    uint32_t count = 0;
};

/// Starts reading the mailbox that `file` reads (raw, from its first byte).
void mbox_open(MboxReader& reader, Stream& file);

/// The next message of the mailbox, in file order; false after the last.
bool mbox_next_message(MboxReader& reader, MboxMessage& message);
