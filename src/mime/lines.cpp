// How the reader keeps up. A line is found with one memchr over the block
// buffer and handed out as a view into it: nothing is copied or allocated
// per line, except the head of a line cut between two parts of a
// message/partial, which is kept in a string of its own until the next part
// finishes it. Where only boundary lines matter (the analysis pass over a
// body), whole runs of lines are passed over at once: the next line that
// begins with '-' is found with memchr, and the line feeds before it are
// counted sixteen bytes at a time.
#include "mime/lines.h"

#include <algorithm>
#include <cstring>

namespace {

// The bytes buffered from the read position, within the input's limit, and
// whether they are all the input has left.
std::string_view peek(MimeLineReader& r, bool& all) {
    std::string_view bytes = stream_peek(*r.in, MIME_LINE_HEAD);
    const uint64_t room = r.limit - r.given;
    all = r.in->all_buffered();
    if (bytes.size() >= room) {
        bytes = bytes.substr(0, static_cast<size_t>(room));
        all = true;
    }
    return bytes;
}

void take(MimeLineReader& r, size_t n) {
    stream_skip(*r.in, n);
    r.given += n;
    r.offset += n;
}

size_t find_lf(std::string_view bytes, size_t within) {
    const void* lf = std::memchr(bytes.data(), '\n', std::min(within, bytes.size()));
    return lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) : std::string_view::npos;
}

using Bytes16 [[gnu::vector_size(16)]] = uint8_t;

// The line feeds in p[0..n), sixteen bytes at a time: each compare adds one
// to a byte counter where it matches, and the counters are summed before
// they can overflow.
size_t count_lf(const char* p, size_t n) {
    size_t total = 0;
    size_t i = 0;
    while (i + 16 <= n) {
        Bytes16 counts{};
        const size_t stop = std::min(n - 15, i + size_t{255} * 16);
        for (; i < stop; i += 16) {
            Bytes16 v;
            std::memcpy(&v, p + i, 16);
            counts -= reinterpret_cast<Bytes16>(v == static_cast<uint8_t>('\n'));
        }
        uint64_t words[2];
        std::memcpy(words, &counts, sizeof words);
        for (uint64_t w : words) {
            const uint64_t pairs = (w & 0x00FF00FF00FF00FFULL) + (w >> 8 & 0x00FF00FF00FF00FFULL);
            total += (pairs * 0x0001000100010001ULL) >> 48;
        }
    }
    for (; i < n; ++i) total += p[i] == '\n' ? 1 : 0;
    return total;
}

// A line whose head was cut at the end of the input before, finished here:
// what this input holds of it is gathered behind the carried bytes until its
// line end, the whole head, or the input's end.
bool finish_carried(MimeLineReader& r, MimePiece& piece) {
    piece = MimePiece{};
    piece.offset = r.carry_offset;
    for (;;) {
        bool all = false;
        const std::string_view bytes = peek(r, all);
        const size_t room = MIME_LINE_HEAD - std::min(MIME_LINE_HEAD, r.carry.size());
        const size_t lf = find_lf(bytes, room);
        if (lf != std::string_view::npos) {
            r.held = r.carry;
            r.held.append(bytes.data(), lf);
            piece.eol = 1;
            if (!r.held.empty() && r.held.back() == '\r') {
                r.held.pop_back();
                piece.eol = 2;
            }
            take(r, lf + 1);
            break;
        }
        if ((all || bytes.empty()) && bytes.size() <= room) {
            r.carry.append(bytes);
            take(r, bytes.size());
            if (!r.last) return false;  // the line goes on in the next input
            r.held = r.carry;
            break;
        }
        if (bytes.size() < room) {  // more of this input is still to be read
            r.carry.append(bytes);
            take(r, bytes.size());
            continue;
        }
        // A long line: its head first, whole, then the rest in pieces straight
        // from the stream. A CR at the cut may be the first half of its line end.
        size_t n = room;
        if (n > 0 && bytes[n - 1] == '\r') --n;
        r.held = r.carry;
        r.held.append(bytes.data(), n);
        take(r, n);
        piece.ends = false;
        r.mid_line = true;
        break;
    }
    r.carry.clear();
    piece.bytes = r.held;
    if (piece.ends) r.mid_line = false;
    return true;
}

}  // namespace

void mime_lines_input(MimeLineReader& r, Stream& in, bool last, uint64_t limit) {
    r.in = &in;
    r.last = last;
    r.limit = limit;
    r.given = 0;
}

bool mime_next_piece(MimeLineReader& r, MimePiece& piece) {
    if (!r.carry.empty()) return finish_carried(r, piece);
    bool all = false;
    const std::string_view bytes = peek(r, all);
    if (bytes.empty()) return false;
    piece = MimePiece{};
    piece.offset = r.offset;
    piece.starts = !r.mid_line;
    const size_t lf = find_lf(bytes, bytes.size());
    if (lf != std::string_view::npos) {
        const bool cr = lf > 0 && bytes[lf - 1] == '\r';
        piece.bytes = bytes.substr(0, cr ? lf - 1 : lf);
        piece.eol = cr ? 2 : 1;
        take(r, lf + 1);
        r.mid_line = false;
        return true;
    }
    if (all) {
        if (!r.last && piece.starts && bytes.size() <= MIME_LINE_HEAD) {
            r.carry.assign(bytes);
            r.carry_offset = r.offset;
            take(r, bytes.size());
            return false;
        }
        piece.bytes = bytes;
        piece.ends = r.last;
        r.mid_line = !r.last;
        take(r, bytes.size());
        return true;
    }
    // A long line: a CR at the cut may be the first half of its line end.
    size_t n = bytes.size();
    if (bytes[n - 1] == '\r') --n;
    piece.bytes = bytes.substr(0, n);
    piece.ends = false;
    r.mid_line = true;
    take(r, n);
    return true;
}

std::string_view mime_whole_lines(MimeLineReader& r) {
    if (!r.carry.empty() || r.mid_line) return {};
    bool all = false;
    const std::string_view bytes = peek(r, all);
    const char* p = bytes.data();
    const size_t n = bytes.size();
    // Where the first line that begins with '-' begins; else after the last whole line.
    size_t stop = std::string_view::npos;
    for (size_t from = 0; from < n;) {
        const void* dash = std::memchr(p + from, '-', n - from);
        if (dash == nullptr) break;
        const auto at = static_cast<size_t>(static_cast<const char*>(dash) - p);
        if (at == 0 || p[at - 1] == '\n') {
            stop = at;
            break;
        }
        from = at + 1;
    }
    if (stop == std::string_view::npos) {
        const void* lf = n > 0 ? ::memrchr(p, '\n', n) : nullptr;
        stop = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - p) + 1 : 0;
    }
    return bytes.substr(0, stop);
}

void mime_lines_taken(MimeLineReader& r, size_t n) { take(r, n); }

std::string_view mime_take_whole_lines(MimeLineReader& r, uint32_t& lines) {
    const std::string_view whole = mime_whole_lines(r);
    lines = static_cast<uint32_t>(count_lf(whole.data(), whole.size()));
    take(r, whole.size());
    return whole;
}

MimeSkipped mime_skip_lines(MimeLineReader& r) {
    MimeSkipped skipped;
    const std::string_view lines = mime_whole_lines(r);
    const char* p = lines.data();
    const size_t stop = lines.size();
    if (stop == 0) return skipped;
    skipped.lines = static_cast<uint32_t>(count_lf(p, stop));
    skipped.eol = stop >= 2 && p[stop - 2] == '\r' ? 2 : 1;
    const void* before = stop >= 2 ? ::memrchr(p, '\n', stop - 1) : nullptr;
    const size_t last = before != nullptr ? static_cast<size_t>(static_cast<const char*>(before) - p) + 1 : 0;
    skipped.last_at = r.offset + last;
    skipped.last_empty = stop - last == skipped.eol;
    take(r, stop);
    return skipped;
}

uint64_t mime_input_left(const MimeLineReader& r) {
    const uint64_t buffered = r.in->buffered();
    const uint64_t left = buffered + (r.in->all_buffered() ? 0 : r.in->left_in_file());
    return std::min(left, r.limit - r.given);
}
