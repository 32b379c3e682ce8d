// The body of one attachment decoded into g_out by its transfer encoding,
// with the MD5 of what is written taken as it is written. Decoded bytes go
// into one of two staging blocks; a full block goes to the disk in one write
// and, where the run may use more than one thread, to the MD5 worker, which
// takes its MD5 while the decoder fills the other block. The line end of a
// body's last line is held back until the next line shows that it belongs
// to the body: the line end before a boundary line belongs to the boundary.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "mime/base64.h"
#include "mime/headers.h"
#include "mime/lines.h"
#include "mime/md5.h"
#include "mime/qp.h"

/// A staging block goes to the disk once it holds this many bytes, in one write
/// straight from the block when g_out's own buffer is no larger.
constexpr size_t MIME_BODY_BLOCK = size_t{64} * 1024;

/// One body being decoded.
struct MimeBody {
    MimeEncoding encoding = MimeEncoding::Plain;
    bool text = false;       ///< of type text/*: hard line ends written as LF (CR LF in the MD5)
    bool relaxed = false;    ///< /r1, /r2
    bool digest = false;     ///< its MD5 is wanted (it has a Content-MD5)
    bool canonical = false;  ///< the MD5 is of CR LF where LF is written: taken byte by byte as written
    Base64State base64;
    QpState qp;
    uint8_t held_eol = 0;  ///< the last line's line end, not yet written (1 LF, 2 CR LF)
    uint64_t written = 0;  ///< bytes written (or staged) for g_out
    Md5 md5;
    std::string scratch;

    MimeBody() = default;
    /// Waits for the MD5 worker, which may still read into `md5`.
    ~MimeBody();
    MimeBody(const MimeBody&) = delete;
    MimeBody& operator=(const MimeBody&) = delete;
};

/// Starts a body in `encoding` (Plain, Binary, Base64 or QuotedPrintable);
/// with `digest` its MD5 is taken.
void mime_body_start(MimeBody& body, MimeEncoding encoding, bool text, bool relaxed, bool digest);

/// Decodes a piece of the body into g_out; false when it is malformed (strict).
/// A write that fails ends the run with exit code 1.
bool mime_body_piece(MimeBody& body, const MimePiece& piece);

/// Decodes a whole line (no line end) of a Base64 body; false when it is malformed (strict).
bool mime_body_base64_line(MimeBody& body, std::string_view line);

/// Writes out what is staged (when a body fails: its partial output is complete on disk).
void mime_body_flush(MimeBody& body);

/// At the body's end, `with_eol` when a line end held back belongs to it:
/// false when Base64's characters were no multiple of 4 (strict). Everything
/// is written out; `digest` receives the MD5 of what was written.
bool mime_body_end(MimeBody& body, bool with_eol, std::array<uint8_t, 16>& digest);
