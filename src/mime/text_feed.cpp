// How a text reaches its decoder unchanged. The decoders read from a stream,
// so each hand-over is a stream over the block's bytes in place, read as the
// text of one message would be, in its format's read mode. A decoder that
// numbers the lines it reads (uuencode's) is handed whole lines, split where
// an article begins, whose first line takes that article's number; a line too
// long to wait for goes over in the pieces the decoder reads at a time, never
// after a CR that may be half a line end. A decoder that keeps its own place
// inside a line (yEnc's) is handed the block as it stands, and what it cannot
// tell yet stays for the next hand-over. A text read as text ends at a byte
// 26, as a text stream does.
#include "mime/text_feed.h"

#include <cstring>
#include <memory>

#include "mime/structure.h"
#include "output/output_file.h"
#include "platform/stream.h"

namespace {

constexpr char kCtrlZ = 26;

// Hands block[from, to) to the decoder; `more` when more of the text follows.
// `used` receives how much of it the decoder took.
uint16_t decode_span(MimeTextFeed& f, size_t from, size_t to, bool more, size_t& used) {
    const size_t n = to - from;
    // A view of the block: the stream reads the bytes in place and owns none of them.
    std::shared_ptr<char[]> bytes(std::shared_ptr<char[]>(), f.block.data() + from);
    StreamSlot in = stream_from_read(-1, FileId{}, 0, n, std::move(bytes), n, f.format->read_mode, n);
    const uint16_t failed = f.decoder->take(*in, more);
    f.done = f.decoder->done();
    // Whole lines are taken whole.
    used = f.line_read != 0 ? n : in->read_position();
    return failed;
}

// Hands the block's first `n` bytes to the decoder, split where an article
// begins, and drops what it took.
uint16_t hand_over(MimeTextFeed& f, size_t n, bool more) {
    size_t from = 0;
    size_t k = 0;
    for (; k < f.starts.size() && f.starts[k].at < n && !f.done; ++k) {
        size_t used = 0;
        if (f.starts[k].at > from && decode_span(f, from, f.starts[k].at, more, used) != 0) return 1;
        f.decoder->number_after(f.starts[k].lines_before);
        from = f.starts[k].at;
    }
    size_t used = n - from;
    if (n > from && !f.done && decode_span(f, from, n, more, used) != 0) return 1;
    if (f.done) {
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

// Hands over what can go now: to a decoder that keeps its own place, all of
// it; to one that numbers lines, its whole lines (all of it after a byte 26)
// and what the decoder reads at a time of a line too long to wait for.
uint16_t flush(MimeTextFeed& f) {
    if (f.held || f.done) return 0;
    const size_t piece = f.line_read;
    if (piece == 0 || f.cut) return hand_over(f, f.block.size(), true);
    const size_t lf = f.block.rfind('\n');
    size_t n = lf == std::string::npos ? 0 : lf + 1;
    const size_t rest = f.block.size() - n;
    if (rest >= MIME_TEXT_BLOCK) {
        n += rest / piece * piece;
        if (f.block[n - 1] == '\r') n -= piece;
    }
    return hand_over(f, n, true);
}

void append(MimeTextFeed& f, std::string_view bytes, uint32_t line, bool starts) {
    if (f.cut || f.done) return;
    if (starts && f.new_article) {
        if (f.line_read != 0) f.starts.push_back({f.block.size(), static_cast<uint16_t>(line - 1)});
        f.new_article = false;
    }
    if (f.as_text) {
        if (const void* z = std::memchr(bytes.data(), kCtrlZ, bytes.size())) {
            bytes = bytes.substr(0, static_cast<size_t>(static_cast<const char*>(z) - bytes.data()));
            f.cut = true;
        }
    }
    f.block.append(bytes);
}

}  // namespace

void mime_text_start(MimeTextFeed& f, const Format& format, bool held) {
    f = MimeTextFeed{};
    f.format = &format;
    f.decoder = format.body_text->start();
    f.line_read = format.body_text->line_read;
    f.as_text = std::strcmp(format.read_mode, "rt") == 0;
    f.held = held;
}

uint16_t mime_text_piece(MimeTextFeed& f, const MimePiece& piece, uint32_t line) {
    bool release = false;
    if (f.held && piece.starts && mime_text_ends(*f.format, piece.bytes)) {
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
    // A trusted text ends its file only where its decoder met the line that ends it.
    if (!f.done && hand_over(f, f.block.size(), f.trusted) != 0) return MimeTextEnd::Failed;
    if (!f.done && f.decoder->in_end_line() && hand_over(f, f.block.size(), false) != 0) return MimeTextEnd::Failed;
    if (!f.done) {
        if (!f.trusted) return MimeTextEnd::Unended;
        if (g_out) discard_output();
        return MimeTextEnd::NoFile;
    }
    return f.decoder->finish() != 0 ? MimeTextEnd::Failed : MimeTextEnd::File;
}
