// How the mailbox scan keeps up with a fast read. Both searches here look
// for a line that begins with one given byte ('F' for "From ", '>' for a
// quoted line), so they look for the pair of an LF and that byte, 32 bytes a
// step: four 16-byte loads (the second of each pair one byte further on) and
// two vector compares and an AND for each half, with one test of the result.
// The compiler's vector types turn this into SSE2 or NEON code without code
// of our own per CPU. Such pairs are rare (a few per message; uuencoded lines
// begin with 'M', and text lines seldom with 'F'), and only a pair is looked
// at byte by byte, so the scan costs little more than bringing the block
// through the cache. Nothing is copied: the search works on the caller's
// block and carries only the seven bytes before it, which is all a start at
// the block's edge can reach back into. The unquoting works in place and
// moves bytes only behind a '>' it drops.
#include "mbox/mbox.h"

#include <cstring>

namespace {

constexpr std::string_view kFrom = "From ";

using Bytes16 [[gnu::vector_size(16)]] = uint8_t;

// Index of the first i in [from, n - 1) with p[i] an LF and p[i + 1] == c; n when there is none.
size_t find_line_beginning(const char* p, size_t from, size_t n, char c) {
    const auto lf = static_cast<uint8_t>('\n');
    const auto first = static_cast<uint8_t>(c);
    size_t i = from;
    for (; i + 33 <= n; i += 32) {
        Bytes16 a0;
        Bytes16 b0;
        Bytes16 a1;
        Bytes16 b1;
        std::memcpy(&a0, p + i, 16);
        std::memcpy(&b0, p + i + 1, 16);
        std::memcpy(&a1, p + i + 16, 16);
        std::memcpy(&b1, p + i + 17, 16);
        auto hit = ((a0 == lf) & (b0 == first)) | ((a1 == lf) & (b1 == first));
        uint64_t words[2];
        std::memcpy(words, &hit, sizeof words);
        if ((words[0] | words[1]) != 0) break;  // the pair lies in these 32 bytes
    }
    for (; i + 1 < n; ++i)
        if (p[i] == '\n' && p[i + 1] == c) return i;
    return n;
}

// True when the 8 bytes at `w` are an empty line's end and a "From " line's
// start: "\n\nFrom " or "\n\r\nFrom " with the line start at w + 3.
bool is_start(const char* w) {
    return std::memcmp(w + 3, kFrom.data(), kFrom.size()) == 0 && w[2] == '\n' &&
           (w[1] == '\n' || (w[1] == '\r' && w[0] == '\n'));
}

}  // namespace

bool is_mbox_start(std::string_view first_bytes) { return first_bytes.starts_with(kFrom); }

bool mbox_next_start(MboxScan& scan, std::string_view block, uint64_t at, uint64_t& start) {
    const size_t n = block.size();
    const char* data = block.data();
    if (n == 0) return false;
    if (at == scan.end) {
        // A new block: the context of the last one becomes this one's.
        std::memcpy(scan.before, scan.last, kMboxContext);
        if (n >= kMboxContext) {
            std::memcpy(scan.last, data + n - kMboxContext, kMboxContext);
        } else {
            std::memmove(scan.last, scan.last + n, kMboxContext - n);
            std::memcpy(scan.last + kMboxContext - n, data, n);
        }
        scan.block_at = at;
        scan.end = at + n;
    } else if (at != scan.block_at || at + n != scan.end) {
        return false;
    }
    if (at + n < kFrom.size()) return false;
    const uint64_t limit = at + n - kFrom.size();  // the last offset whose "From " is wholly given

    // Starts whose three bytes before reach into the blocks before (p >= at - 4
    // always holds: the last call on the block before went up to there).
    uint64_t p = scan.next;
    for (; p <= limit && p < at + 3; ++p) {
        char w[8];
        for (uint64_t k = 0; k < 8; ++k) w[k] = p + k < at + 3 ? scan.before[p + k + 4 - at] : data[p + k - 3 - at];
        if (is_start(w)) {
            start = p;
            scan.next = p + 1;
            return true;
        }
    }
    // The rest lie wholly in the block: an LF at i and "From " at i + 1, i <= n - 6.
    if (p <= limit) {
        for (size_t i = p - 1 - at; (i = find_line_beginning(data, i, n - 4, 'F')) < n - 4; ++i) {
            if (is_start(data + i - 2)) {
                start = at + i + 1;
                scan.next = start + 1;
                return true;
            }
        }
    }
    if (scan.next < limit + 1) scan.next = limit + 1;
    return false;
}

size_t mbox_unquote_block(MboxUnquote& state, char* block, size_t n, bool last, size_t& held) {
    held = 0;
    if (n == 0) return 0;
    const bool ends_line = block[n - 1] == '\n';
    size_t out = 0;   // final bytes, at the front
    size_t done = 0;  // bytes before this index are in the final bytes or dropped
    // Each line start that holds a '>': the first byte when it begins a line,
    // then every byte after an LF.
    size_t s = state.line_start && block[0] == '>' ? 0 : find_line_beginning(block, 0, n, '>') + 1;
    while (s < n) {
        size_t j = s;
        while (j < n && block[j] == '>') ++j;
        size_t have = n - j < kFrom.size() ? n - j : kFrom.size();
        if (std::memcmp(block + j, kFrom.data(), have) == 0) {
            if (have < kFrom.size() && !last) {
                // The last '>' and the "From" so far decide the line once more bytes come.
                size_t kept = j - 1;
                if (out != done) std::memmove(block + out, block + done, n - done);
                held = n - kept;
                state.line_start = true;
                return out + (kept - done);
            }
            if (have == kFrom.size()) {
                // Drop the run's last '>': the bytes up to it join the final ones.
                if (out != done) std::memmove(block + out, block + done, j - 1 - done);
                out += j - 1 - done;
                done = j;
            }
        }
        s = find_line_beginning(block, j, n, '>') + 1;
    }
    if (out != done) std::memmove(block + out, block + done, n - done);
    state.line_start = ends_line;
    return out + (n - done);
}

namespace {

// The unquoting as a stream's filter, carried from block to block.
struct UnquoteFilter : StreamFilter {
    MboxUnquote state;
    size_t rewrite(char* block, size_t n, bool last, size_t& held) override {
        return mbox_unquote_block(state, block, n, last, held);
    }
};

}  // namespace

void stream_unquote(Stream& s) { stream_set_filter(s, std::make_unique<UnquoteFilter>()); }

std::string mbox_unquote(std::string_view message) {
    std::string text(message);
    MboxUnquote state;
    size_t held = 0;
    text.resize(mbox_unquote_block(state, text.data(), text.size(), true, held));
    return text;
}
