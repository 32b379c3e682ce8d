// How a body keeps up. Each line goes straight from the input's block buffer
// to its decoder, which writes into room reserved in a staging block, so
// every byte is read once and written once. A full block reaches the disk in
// one write, and its MD5, the slowest step (one core's MD5 is slower than the
// Base64 decoder), is taken by a worker while the decoder fills the next
// blocks; only a text whose MD5 is of another form than what is written (CR
// LF for LF) takes it byte for byte as it goes.
#include "mime/body.h"

#include <cstring>
#include <memory>

#include "console/messages.h"
#include "mime/md5_worker.h"
#include "output/output_file.h"
#include "platform/run_threads.h"

namespace {

// A staging block has room behind MIME_BODY_BLOCK for what one step of the
// decoder adds: a long line is decoded 16 KiB of characters at a time.
constexpr size_t kFlushAt = MIME_BODY_BLOCK;
constexpr size_t kStep = size_t{16} * 1024;
constexpr size_t kStageSize = kFlushAt + kStep + BASE64_OUT_SLACK + 16;

// Blocks filled in turn: the decoder may run this many blocks ahead of the MD5 worker.
constexpr size_t kBlocks = Md5Worker::kQueue;

struct Stage {
    std::unique_ptr<unsigned char[]> blocks[kBlocks];
    uint64_t given[kBlocks] = {};  // the worker's number of the block last given from each
    size_t current = 0;
    size_t used = 0;
    std::unique_ptr<Md5Worker> worker;  // null when the run may use only one thread
    bool checked = false;

    unsigned char* block() { return blocks[current].get(); }
};

Stage& stage() {
    static Stage s;
    if (!s.checked) {
        s.checked = true;
        for (auto& b : s.blocks) b = std::make_unique_for_overwrite<unsigned char[]>(kStageSize);
        if (run_threads() > 1) s.worker = std::make_unique<Md5Worker>();
    }
    return s;
}

void flush(MimeBody& b) {
    Stage& s = stage();
    if (s.used == 0) return;
    if (b.digest && !b.canonical) {
        if (s.worker) {
            s.given[s.current] = s.worker->add(b.md5, s.block(), s.used);
        } else {
            b.md5.update(s.block(), s.used);
        }
    }
    // The disk sees the block while the worker reads it; neither changes it.
    if (!stream_write(*g_out, reinterpret_cast<const char*>(s.block()), s.used)) {
        if (s.worker) s.worker->wait();  // the run ends: the worker lets go of the body first
        fail_disk_full();
    }
    s.current = (s.current + 1) % kBlocks;
    s.used = 0;
    if (s.worker) s.worker->wait_for(s.given[s.current]);  // the next block is free once the worker is done with it
}

// Room for `n` bytes at the end of the staging block.
unsigned char* room(MimeBody& b, size_t n) {
    if (stage().used + n > kStageSize) flush(b);
    return stage().block() + stage().used;
}

void commit(MimeBody& b, size_t n) {
    Stage& s = stage();
    s.used += n;
    b.written += n;
    if (s.used >= kFlushAt) flush(b);
}

void emit(MimeBody& b, const char* data, size_t n) {
    while (n > 0) {
        const size_t k = std::min(n, kStep);
        std::memcpy(room(b, k), data, k);
        if (b.canonical) b.md5.update(data, k);
        commit(b, k);
        data += k;
        n -= k;
    }
}

// A line end as the body writes it: a text's as LF, counted as CR LF in the
// MD5 (its canonical form); quoted-printable's of other types as CR LF; a
// plain body's of other types as it stood.
void emit_eol(MimeBody& b, uint8_t eol) {
    const bool rewritten = b.encoding == MimeEncoding::Plain || b.encoding == MimeEncoding::QuotedPrintable;
    if (rewritten && b.text) {
        *room(b, 1) = '\n';
        if (b.canonical) b.md5.update("\r\n", 2);
        commit(b, 1);
    } else if (rewritten && b.encoding == MimeEncoding::QuotedPrintable) {
        emit(b, "\r\n", 2);
    } else {
        emit(b, eol == 2 ? "\r\n" : "\n", eol == 2 ? 2 : 1);
    }
}

bool decode_base64(MimeBody& b, std::string_view in) {
    for (size_t at = 0; at < in.size() || at == 0; at += kStep) {
        const size_t n = std::min(kStep, in.size() - at);
        // At most 3 bytes for 4 characters, and the vector stores' slack.
        unsigned char* out = room(b, n / 4 * 3 + BASE64_OUT_SLACK + 3);
        size_t written = 0;
        const bool ok = base64_decode_piece(b.base64, in.data() + at, n, b.relaxed, out, written);
        commit(b, written);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

MimeBody::~MimeBody() {
    if (stage().worker) stage().worker->wait();
}

void mime_body_start(MimeBody& body, MimeEncoding encoding, bool text, bool relaxed, bool digest) {
    body.encoding = encoding;
    body.text = text;
    body.relaxed = relaxed;
    body.digest = digest;
    body.canonical = digest && text && (encoding == MimeEncoding::Plain || encoding == MimeEncoding::QuotedPrintable);
    body.base64 = Base64State{};
    body.qp = QpState{};
    body.held_eol = 0;
    body.written = 0;
    body.md5.reset();
    stage().used = 0;
}

bool mime_body_piece(MimeBody& b, const MimePiece& piece) {
    if (piece.starts && b.held_eol != 0) {
        emit_eol(b, b.held_eol);
        b.held_eol = 0;
    }
    bool ok = true;
    switch (b.encoding) {
        case MimeEncoding::Base64:
            // Line ends and empty lines are never data.
            ok = decode_base64(b, piece.bytes);
            if (piece.ends) base64_line_end(b.base64);
            return ok;
        case MimeEncoding::QuotedPrintable: {
            b.scratch.clear();
            ok = qp_decode_piece(b.qp, piece.bytes.data(), piece.bytes.size(), b.relaxed, b.scratch);
            bool end_ok = true;
            const bool soft = piece.ends && qp_line_end(b.qp, b.relaxed, b.scratch, end_ok);
            emit(b, b.scratch.data(), b.scratch.size());
            if (piece.ends && !soft && piece.eol != 0) b.held_eol = piece.eol;
            return ok && end_ok;
        }
        default:
            emit(b, piece.bytes.data(), piece.bytes.size());
            if (piece.ends) b.held_eol = piece.eol;
            return true;
    }
}

bool mime_body_base64_line(MimeBody& b, std::string_view line) {
    const bool ok = decode_base64(b, line);
    base64_line_end(b.base64);
    return ok;
}

void mime_body_flush(MimeBody& body) {
    flush(body);
    if (stage().worker) stage().worker->wait();
}

bool mime_body_end(MimeBody& b, bool with_eol, std::array<uint8_t, 16>& digest) {
    if (with_eol && b.held_eol != 0 && b.encoding != MimeEncoding::Base64) emit_eol(b, b.held_eol);
    b.held_eol = 0;
    bool ok = true;
    if (b.encoding == MimeEncoding::Base64) {
        unsigned char tail[4];
        size_t n = 0;
        ok = base64_finish(b.base64, b.relaxed, tail, n);
        emit(b, reinterpret_cast<const char*>(tail), n);
    }
    mime_body_flush(b);
    digest = b.md5.finish();
    return ok;
}
