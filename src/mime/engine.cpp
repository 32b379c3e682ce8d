#include "mime/engine.h"

#include <cstdio>

#include "console/flags.h"
#include "console/messages.h"
#include "console/open_guarded.h"
#include "mbox/mbox.h"
#include "mime/place.h"
#include "output/output_file.h"
#include "platform/run_end.h"
#include "subject/subject_line.h"

namespace {

using ull = unsigned long long;

// Gives back 1 after showing the message, so that a caller can report and leave in one return
// statement.
uint16_t fail(const char* format, const char* text) {
    show_error(format, text);
    return 1;
}

// A name from the headers that can never be a file is reported as they give it.
constexpr InvalidName kInvalidName{"**ERROR** Invalid file name \"%s\" in MIME headers.", true};

uint16_t fail_at_line(uint32_t line) {
    show_message(START_FRESH, END_LINE, 1, "**ERROR** Error at line #%u", static_cast<unsigned>(line));
    return 1;
}

// A body that fails leaves on disk all that was decoded of it (kept with /k).
uint16_t fail_body(MimeAttachment& a, uint32_t line) {
    mime_body_flush(a.body);
    return fail_at_line(line);
}

uint16_t fail_too_deep(uint32_t line) {
    show_message(START_FRESH, END_LINE, 1, "**ERROR** MIME nesting deeper than 32 levels at line #%u.",
                 static_cast<unsigned>(line));
    return 1;
}

uint16_t fail_unended() { return fail("%s", "**ERROR** Decoding did not end properly."); }

bool relaxed() { return (g_options & OPT_RELAX_FULL) != 0; }

// The body of a part, raw or as text, from its byte range; a mailbox message
// unquoted. An article that can no longer be opened ends the run.
StreamSlot open_body(const CatalogNode& part, const MimePlace& place, const char* mode) {
    const MessagePlace* message = catalog_message(part);
    // place.offset counts from the start of the message, so a mailbox message adds its own
    // position: one at 5000 whose body begins 300 bytes in is read from 5300. Without a mailbox
    // message the base is 0.
    const uint64_t base = message != nullptr ? message->offset : 0;
    StreamSlot in = stream_open_range(input_path(part), base + place.offset, place.length, mode);
    if (!in) {
        show_open_failure(input_shown(part), "r");
        end_run(1);
    }
    if (message != nullptr) stream_unquote(*in);
    return in;
}

// Names and opens the output of an attachment named `name` in its headers.
uint16_t open_output(std::string_view name) {
    if (open_named_output(name, kInvalidName) != 0) return 1;
    // The staging blocks of the body go to the disk as they are, not through this buffer too.
    stream_set_buffer(*g_out, g_io_buffer, MIME_BODY_BLOCK);
    return 0;
}

// After an attachment's last byte: its MD5, then the end of file. A file its
// MD5 proved stays whatever becomes of the target later.
uint16_t check_written(const MimeAttachment& a, const std::array<uint8_t, 16>& digest) {
    const char* name = g_target_path.c_str();
    if (a.md5 && *a.md5 != digest) {
        show_message(START_FRESH, END_LINE, 1, "**ERROR** MIME file \"%s\" MD5 is %s, expected %s.", name,
                     md5_hex(digest).c_str(), md5_hex(*a.md5).c_str());
        return 1;
    }
    show_message(START_FRESH, END_REPORT_ONLY, 1, "  End   of file \"%s\".", name);
    if (a.md5) {
        show_message(START_FRESH, END_REPORT_ONLY, 1, "  Checked %llu bytes, MD5 %s.", static_cast<ull>(a.body.written),
                     md5_hex(digest).c_str());
        keep_target_file();
    } else if (a.md5_unreadable) {
        show_message(START_FRESH, END_LINE, 1,
                     "**WARNING** Content-MD5 of \"%s\" cannot be read; the file is not checked.", name);
    }
    return 0;
}

// The format whose text a body is, found through the list of formats: the
// one whose file a line of a text leaf began, or the one of an x-uuencode
// body; null for a body the engine decodes itself.
const Format* text_format(const MimePlace& place) {
    if (place.text != nullptr) return place.text;
    return static_cast<MimeEncoding>(place.encoding) == MimeEncoding::Uuencode ? mime_x_uuencode_text() : nullptr;
}

// A text of another format, whole, through its format's decoder; its lines
// are numbered in the article from `first_line`.
uint16_t decode_text(const Format& format, Stream& in, uint32_t first_line) {
    const std::unique_ptr<TextDecoder> decoder = format.body_text->start();
    decoder->number_after(static_cast<uint16_t>(first_line - 1));
    if (decoder->take(in, false) != 0) return 1;
    if (!decoder->done()) return fail_unended();
    return decoder->finish();
}

// -- An attachment of its own ---------------------------------------------------

uint16_t decode_attachment(const CatalogNode& part, const MimePlace& place, const char* name) {
    if (place.error_line != 0) return fail_too_deep(place.error_line);
    const auto encoding = static_cast<MimeEncoding>(place.encoding);
    if (const Format* text = text_format(place)) {
        StreamSlot in = open_body(part, place, text->read_mode);
        if (decode_text(*text, *in, place.first_line) != 0) return 1;
        return (place.flags & MIME_UNTERMINATED) != 0 ? fail_unended() : 0;
    }
    if (encoding == MimeEncoding::Unknown) return fail("**ERROR** Unknown MIME encoding \"%s\".", place.encoding_name);
    if (open_output(place.name.empty() ? name : place.name) != 0) return 1;
    MimeAttachment a;
    if ((place.flags & MIME_HAS_MD5) != 0) a.md5 = place.md5;
    a.md5_unreadable = (place.flags & MIME_BAD_MD5) != 0;
    mime_body_start(a.body, encoding, (place.flags & MIME_TEXT) != 0, relaxed(), a.md5.has_value());
    StreamSlot in = open_body(part, place, "rb");
    MimeLineReader reader;
    mime_lines_input(reader, *in, true);
    uint32_t line = place.first_line - 1;
    const bool base64 = encoding == MimeEncoding::Base64;
    MimePiece piece;
    for (;;) {
        if (base64) {
            bool ok = true;
            line += mime_take_lines(reader, [&](std::string_view l) { return ok = mime_body_base64_line(a.body, l); });
            if (!ok) return fail_body(a, line);
        }
        if (!mime_next_piece(reader, piece)) break;
        if (piece.starts) ++line;
        if (!mime_body_piece(a.body, piece)) return fail_body(a, line);
    }
    if ((place.flags & MIME_UNTERMINATED) != 0) {
        mime_body_flush(a.body);
        return fail_unended();
    }
    std::array<uint8_t, 16> digest{};
    if (!mime_body_end(a.body, true, digest)) return fail_at_line(line);
    return check_written(a, digest);
}

// -- The attachments of a message/partial message ----------------------------------

// A leaf of the enclosed message begins: opens its output if it is an attachment.
uint16_t begin_leaf(MimeTarget& t) {
    const MimeEntity& e = t.scanner.entity;
    MimeAttachment& a = t.attachment;
    a.kind = MimeAttachment::Kind::None;
    t.watching_text = false;
    if (!mime_is_attachment(e)) {
        t.watching_text = e.type == "text" && (e.encoding == MimeEncoding::Plain || e.encoding == MimeEncoding::Binary);
        return 0;
    }
    if (e.encoding == MimeEncoding::Uuencode) {
        a.kind = MimeAttachment::Kind::Text;
        mime_text_start(a.text, *mime_x_uuencode_text(), false);
        return 0;
    }
    if (e.encoding == MimeEncoding::Unknown)
        return fail("**ERROR** Unknown MIME encoding \"%s\".", e.encoding_name.c_str());
    if (open_output(e.name ? *e.name : mime_noname()) != 0) return 1;
    a.kind = MimeAttachment::Kind::Body;
    a.md5 = e.md5;
    a.md5_unreadable = e.md5_unreadable;
    mime_body_start(a.body, e.encoding, e.type == "text", relaxed(), a.md5.has_value());
    return 0;
}

uint16_t leaf_piece(MimeTarget& t, const MimePiece& piece) {
    MimeAttachment& a = t.attachment;
    t.last_body_line = t.scanner.line;
    if (a.kind == MimeAttachment::Kind::None && t.watching_text && piece.starts) {
        if (const Format* text = mime_text_begins(piece.bytes)) {
            a.kind = MimeAttachment::Kind::Text;
            mime_text_start(a.text, *text, true);
            t.watching_text = false;
        }
    }
    switch (a.kind) {
        case MimeAttachment::Kind::None: return 0;
        case MimeAttachment::Kind::Body: return mime_body_piece(a.body, piece) ? 0 : fail_body(a, t.scanner.line);
        default: return mime_text_piece(a.text, piece, t.scanner.line);
    }
}

// A text of another format: it goes to its decoder through `text`.
bool is_text(const MimeAttachment& a) { return a.kind == MimeAttachment::Kind::Text; }

// The lines of such a text, once it is decoded, go to its decoder a run at a time.
bool takes_text_runs(const MimeTarget& t) {
    return is_text(t.attachment) && t.scanner.state == MimeScanner::State::Body &&
           mime_text_takes_runs(t.attachment.text);
}

// The open leaf ends; `with_eol` when its last line end belongs to it.
uint16_t end_leaf(MimeTarget& t, bool with_eol) {
    MimeAttachment& a = t.attachment;
    t.watching_text = false;
    const MimeAttachment::Kind kind = a.kind;
    a.kind = MimeAttachment::Kind::None;
    if (kind == MimeAttachment::Kind::None) return 0;
    if (kind == MimeAttachment::Kind::Body) {
        std::array<uint8_t, 16> digest{};
        if (!mime_body_end(a.body, with_eol, digest)) return fail_at_line(t.last_body_line);
        if (check_written(a, digest) != 0) return 1;
    } else {
        // The last line end before a boundary is no data for these decoders: `with_eol` changes nothing.
        switch (mime_text_end(a.text)) {
            case MimeTextEnd::File: break;
            // A text that began a file and did not end it is the text of a part of a file in several articles.
            case MimeTextEnd::NoFile: return 0;
            case MimeTextEnd::Unended: return fail_unended();
            case MimeTextEnd::Failed: return 1;
        }
    }
    close_output();
    ++t.finished;
    return 0;
}

uint16_t decode_partial(const CatalogNode& part, const MimePlace& place, MimeTarget& t) {
    if (g_out) show_message(START_APPEND, END_OPEN, 0, "  Writing \"%s\"", g_target_path.c_str());
    StreamSlot in = open_body(part, place, "rb");
    mime_lines_input(t.reader, *in, part.next_part == nullptr);
    // A line cut between two parts counts in the article in which it ends.
    t.scanner.line = place.first_line - 1;
    MimePiece piece;
    for (;;) {
        if (t.attachment.kind == MimeAttachment::Kind::Body && t.attachment.body.encoding == MimeEncoding::Base64 &&
            t.scanner.state == MimeScanner::State::Body) {
            bool ok = true;
            t.scanner.line += mime_take_lines(
                t.reader, [&](std::string_view l) { return ok = mime_body_base64_line(t.attachment.body, l); });
            t.last_body_line = t.scanner.line;
            if (!ok) return fail_body(t.attachment, t.scanner.line);
        }
        if (takes_text_runs(t)) {
            uint32_t lines = 0;
            const std::string_view run = mime_take_whole_lines(t.reader, lines);
            if (mime_text_lines(t.attachment.text, run, t.scanner.line + 1) != 0) return 1;
            t.scanner.line += lines;
            t.last_body_line = t.scanner.line;
        }
        if (!mime_next_piece(t.reader, piece)) break;
        if (mime_scan_body(t.scanner, piece)) {
            if (leaf_piece(t, piece) != 0) return 1;
            continue;
        }
        const MimeStep step = mime_scan(t.scanner, piece);
        if (step.closes && end_leaf(t, false) != 0) return 1;
        if (step.too_deep) return fail_too_deep(t.scanner.too_deep_line);
        if (step.body && leaf_piece(t, piece) != 0) return 1;
        if (step.opens && begin_leaf(t) != 0) return 1;
    }
    return is_text(t.attachment) ? mime_text_part_end(t.attachment.text) : 0;
}

}  // namespace

std::string mime_noname() {
    char name[32];
    // Three digits are a minimum: 7 gives NONAME.007 and 1000 gives NONAME.1000. The buffer holds
    // even the largest 32-bit counter.
    std::snprintf(name, sizeof name, "NONAME.%03u", static_cast<unsigned>(g_noname_counter));
    ++g_noname_counter;
    return name;
}

uint16_t mime_decode_part(const CatalogNode& part, const char* target_name, MimeTarget& target) {
    // The place is used without a null test, so `part` must be one that has a MIME place. For an
    // attachment of its own `target` stays untouched.
    const MimePlace& place = *mime_place(part);
    if ((place.flags & MIME_PARTIAL) == 0) return decode_attachment(part, place, target_name);
    return decode_partial(part, place, target);
}

uint16_t mime_finish_target(const CatalogTarget& target, MimeTarget& t) {
    if ((mime_place(*target.next_part)->flags & MIME_PARTIAL) == 0) return 0;
    bool unterminated = false;
    if (mime_scan_end(t.scanner, unterminated)) {
        // A missing closing boundary matters only if a leaf is being decoded or kept; otherwise
        // end_leaf finds nothing to do and the count below decides.
        if (unterminated && t.attachment.kind != MimeAttachment::Kind::None) {
            if (t.attachment.kind == MimeAttachment::Kind::Body) mime_body_flush(t.attachment.body);
            return fail_unended();
        }
        // No boundary follows this leaf, so its last line end is its own.
        if (end_leaf(t, true) != 0) return 1;
    }
    if (t.finished == 0) return fail("**ERROR** MIME message \"%s\" holds no attachment.", target.target_name);
    return 0;
}

bool mime_parts_known(const CatalogTarget& target) {
    // One part with a total is enough: totals of 0, 0 and 3 give true, while all zeros, or an
    // empty list, give false. A bad number on a partial part gives false at once.
    bool totalled = false;
    for (const CatalogNode* p = target.next_part; p != nullptr; p = p->next_part) {
        const MimePlace* place = mime_place(*p);
        if ((place->flags & MIME_PARTIAL) == 0) return true;
        if ((place->flags & MIME_BAD_NUMBER) != 0) return false;
        if (p->part_total != 0) totalled = true;
    }
    return totalled;
}
