// How a text reaches its engine unchanged. The engines read from a stream,
// so each hand-over is a stream over the block's bytes in place, read as the
// text of one message would be ("rt" for uuencode, "rb" for yEnc). The
// uuencode engine numbers the lines it reads: a hand-over ends at a line end,
// and it is split where an article begins, whose first line takes that
// article's number. A line too long to wait for goes over in the 199
// characters the engine reads at a time, never after a CR that may be half a
// line end. The yEnc engine keeps its own place inside a line, so the block
// goes over as it stands, and what the engine cannot tell yet stays for the
// next hand-over. A text stream ends at a byte 26: a uuencoded text stops
// there.
#include "mime/text_feed.h"

#include <cstring>
#include <memory>

#include "output/output_file.h"
#include "platform/stream.h"

namespace {

constexpr char kCtrlZ = 26;
constexpr size_t kUuRead = UU_READ_CHARS;  // the characters of a long line the uuencode engine takes at a time

bool is_yenc(const MimeTextFeed& f) { return f.kind == MimeText::Yenc; }

// The engine met the end of its file (or failed): the rest of the text is not read.
bool engine_done(const MimeTextFeed& f) {
    if (is_yenc(f)) return f.yenc_part.stage == YencPartProgress::Stage::Done;
    return f.uu.status == DECODE_DONE || f.uu.status == DECODE_FAILED;
}

// Hands block[from, to) to the engine; `more` when more of the text follows.
// `used` receives how much of it the engine took.
uint16_t decode_span(MimeTextFeed& f, size_t from, size_t to, bool more, size_t& used) {
    const size_t n = to - from;
    // A view of the block: the stream reads the bytes in place and owns none of them.
    std::shared_ptr<char[]> bytes(std::shared_ptr<char[]>(), f.block.data() + from);
    StreamSlot in = stream_from_read(-1, FileId{}, 0, n, std::move(bytes), n, is_yenc(f) ? "rb" : "rt", n);
    if (is_yenc(f)) {
        const uint16_t failed = yenc_feed_part(*in, more, 1, f.yenc, f.yenc_part);
        used = in->read_position();
        return failed;
    }
    const uint16_t failed = decode_lines(*in, f.uu);
    used = n;
    return failed;
}

// Hands the block's first `n` bytes to the engine, split where an article
// begins, and drops what it took.
uint16_t hand_over(MimeTextFeed& f, size_t n, bool more) {
    size_t from = 0;
    size_t k = 0;
    for (; k < f.starts.size() && f.starts[k].at < n && !engine_done(f); ++k) {
        size_t used = 0;
        if (f.starts[k].at > from && decode_span(f, from, f.starts[k].at, more, used) != 0) return 1;
        f.uu.line = f.starts[k].lines_before;
        from = f.starts[k].at;
    }
    size_t used = n - from;
    if (n > from && !engine_done(f) && decode_span(f, from, n, more, used) != 0) return 1;
    if (engine_done(f)) {
        f.block = std::string();
        f.starts.clear();
        return 0;
    }
    const size_t taken = from + used;
    f.block.erase(0, taken);
    f.starts.erase(f.starts.begin(), f.starts.begin() + static_cast<std::ptrdiff_t>(k));
    for (MimeTextFeed::ArticleStart& s : f.starts) s.at -= taken;
    return 0;
}

// Hands over what can go now: for yEnc all of it, for uuencode its whole
// lines (all of it after a byte 26) and what the engine reads whole of a
// line too long to wait for.
uint16_t flush(MimeTextFeed& f) {
    if (f.held || engine_done(f)) return 0;
    if (is_yenc(f) || f.cut) return hand_over(f, f.block.size(), true);
    const size_t lf = f.block.rfind('\n');
    size_t n = lf == std::string::npos ? 0 : lf + 1;
    const size_t rest = f.block.size() - n;
    if (rest >= MIME_TEXT_BLOCK) {
        n += rest / kUuRead * kUuRead;
        if (f.block[n - 1] == '\r') n -= kUuRead;
    }
    return hand_over(f, n, true);
}

void append(MimeTextFeed& f, std::string_view bytes, uint32_t line, bool starts) {
    if (f.cut || engine_done(f)) return;
    if (starts && f.new_article) {
        if (!is_yenc(f)) f.starts.push_back({f.block.size(), static_cast<uint16_t>(line - 1)});
        f.new_article = false;
    }
    if (!is_yenc(f)) {
        if (const void* z = std::memchr(bytes.data(), kCtrlZ, bytes.size())) {
            bytes = bytes.substr(0, static_cast<size_t>(static_cast<const char*>(z) - bytes.data()));
            f.cut = true;
        }
    }
    f.block.append(bytes);
}

}  // namespace

void mime_text_start(MimeTextFeed& f, MimeText kind, bool held) {
    f = MimeTextFeed{};
    f.kind = kind;
    f.held = held;
}

uint16_t mime_text_piece(MimeTextFeed& f, const MimePiece& piece, uint32_t line) {
    bool release = false;
    if (f.held && piece.starts && mime_text_ends(f.kind, piece.bytes)) {
        f.held = false;
        release = true;
    }
    append(f, piece.bytes, line, piece.starts);
    if (piece.ends) append(f, piece.eol == 2 ? "\r\n" : piece.eol == 1 ? "\n" : "", line, false);
    if (f.held && f.block.size() >= MIME_TEXT_HOLD) {
        f.held = false;
        f.trusted = true;
        release = true;
    }
    return !f.held && (release || f.block.size() >= MIME_TEXT_BLOCK) ? flush(f) : 0;
}

uint16_t mime_text_lines(MimeTextFeed& f, std::string_view lines, uint32_t first_line) {
    if (lines.empty()) return 0;
    append(f, lines, first_line, true);
    return f.block.size() >= MIME_TEXT_BLOCK ? flush(f) : 0;
}

uint16_t mime_text_part_end(MimeTextFeed& f) {
    const uint16_t failed = flush(f);
    f.new_article = true;
    return failed;
}

MimeTextEnd mime_text_end(MimeTextFeed& f) {
    if (f.held) {
        f.block = std::string();
        return MimeTextEnd::NoFile;
    }
    // A trusted yEnc text ends its file only where its engine met the =yend line.
    if (!engine_done(f) && hand_over(f, f.block.size(), f.trusted && is_yenc(f)) != 0) return MimeTextEnd::Failed;
    if (!engine_done(f) && f.yenc_part.stage == YencPartProgress::Stage::End &&
        hand_over(f, f.block.size(), false) != 0)
        return MimeTextEnd::Failed;
    if (!engine_done(f)) {
        if (!f.trusted) return MimeTextEnd::Unended;  // yEnc has failed in its own words by now
        if (g_out) discard_output();
        return MimeTextEnd::NoFile;
    }
    if (is_yenc(f) && yenc_finish_target(f.yenc) != 0) return MimeTextEnd::Failed;
    return MimeTextEnd::File;
}
