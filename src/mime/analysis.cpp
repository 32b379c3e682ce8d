#include "mime/analysis.h"

#include <algorithm>
#include <vector>

#include "console/flags.h"
#include "console/messages.h"
#include "mime/engine.h"
#include "mime/place.h"
#include "mime/structure.h"
#include "platform/arena.h"

namespace {

// An attachment found, to be filed once the article is read.
struct Found {
    std::string name;
    MimePlace place;
};

// A leaf whose body is being passed over.
struct Leaf {
    bool open = false;
    bool attachment = false;
    bool watching = false;  // a text that may hold the line that begins a file of a format
    std::string name;
    MimePlace place;
};

Leaf open_leaf(const MimeEntity& e, uint64_t body_at, uint32_t first_line) {
    Leaf leaf;
    leaf.open = true;
    leaf.attachment = mime_is_attachment(e);
    leaf.watching = !leaf.attachment && e.type == "text" &&
                    (e.encoding == MimeEncoding::Plain || e.encoding == MimeEncoding::Binary);
    if (e.name) leaf.name = *e.name;
    MimePlace& p = leaf.place;
    p.offset = body_at;
    p.first_line = first_line;
    p.encoding = static_cast<uint8_t>(e.encoding);
    if (e.type == "text") p.flags |= MIME_TEXT;
    if (e.md5) {
        p.md5 = *e.md5;
        p.flags |= MIME_HAS_MD5;
    }
    if (e.md5_unreadable) p.flags |= MIME_BAD_MD5;
    if (e.encoding == MimeEncoding::Unknown) p.encoding_name = keep_string(e.encoding_name);
    // An x-uuencode body is named by its begin line; the headers' name only files it.
    return leaf;
}

// Looks at a line of a text that is no attachment (yet): the line that
// begins a file of a format that is on (a begin line; with /y a =ybegin line)
// makes it one once the line that ends the file follows in the same text. A
// part of a file posted in several articles is left to the analysis that puts
// such parts together (the subject's, or yEnc's), as without /a.
void watch_text(Leaf& leaf, std::string_view line) {
    if (leaf.place.text != nullptr) {
        if (mime_text_ends(*leaf.place.text, line)) {
            leaf.attachment = true;
            leaf.watching = false;
        }
        return;
    }
    leaf.place.text = mime_text_begins(line);
    if (leaf.place.text != nullptr) leaf.name = leaf.place.text->body_text->name(line);
}

void close_leaf(Leaf& leaf, uint64_t end, std::vector<Found>& found) {
    if (leaf.open && leaf.attachment) {
        leaf.place.length = end > leaf.place.offset ? end - leaf.place.offset : 0;
        found.push_back({leaf.name, leaf.place});
    }
    leaf.open = false;
}

void file_partial(const MimeEntity& e, MimePlace place, const char* input_name, const std::string* input_dir,
                  FormatIndex format, const MessagePlace* message) {
    place.flags |= MIME_PARTIAL;
    if (!e.number) place.flags |= MIME_BAD_NUMBER;
    const auto number = static_cast<uint16_t>(e.number.value_or(0));
    const auto total = static_cast<uint16_t>(e.total.value_or(0));
    show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  %s part %u of %u (MIME partial).", input_name,
                 e.id->c_str(), number, total);
    mime_catalog_add(input_name, *e.id, total, number, input_dir, format, message, place);
}

}  // namespace

bool mime_file_article(Stream& raw, const char* input_name, bool name_kept, const std::string* input_dir,
                       const MessagePlace* message, FormatIndex format) {
    MimeLineReader reader;
    mime_lines_input(reader, raw, true);
    MimePiece piece;
    // The mailbox's "From " line is not the article's: line 1 is the one after it.
    while (message != nullptr && mime_next_piece(reader, piece) && !piece.ends) {}
    const auto kept_name = [&] { return name_kept ? input_name : keep_string(input_name); };
    MimeScanner scanner;
    std::vector<Found> found;
    Leaf leaf;
    MimeEntity top;
    bool top_read = false;
    uint8_t last_eol = 0;       // of the last line taken
    uint64_t last_line_at = 0;  // where the last line began
    bool last_empty = false;
    for (;;) {
        // A body that is not watched, a preamble and an epilogue are only looked at for boundary lines.
        if (top_read && scanner.state != MimeScanner::State::Headers && !leaf.watching) {
            const MimeSkipped skipped = mime_skip_lines(reader);
            if (skipped.lines > 0) {
                scanner.line += skipped.lines;
                last_eol = skipped.eol;
                last_line_at = skipped.last_at;
                last_empty = skipped.last_empty;
            }
        }
        if (!mime_next_piece(reader, piece)) break;
        const MimeStep step = mime_scan(scanner, piece);
        const uint64_t after = piece.offset + piece.bytes.size() + piece.eol;
        if (step.closes) {
            // The line end before a boundary line belongs to the boundary.
            const uint64_t end = piece.offset - std::min<uint64_t>(last_eol, piece.offset - leaf.place.offset);
            close_leaf(leaf, end, found);
        }
        if (step.too_deep) break;
        if (step.body && leaf.watching && piece.starts) watch_text(leaf, piece.bytes);
        if (step.headers_end && !top_read) {
            top_read = true;
            top = scanner.entity;
            const bool partial = mime_is(top, "message", "partial") && top.id;
            const bool single = step.opens && top.name &&
                                (top.encoding == MimeEncoding::Base64 || top.encoding == MimeEncoding::QuotedPrintable);
            if (!partial && !single && !(top.type == "multipart" && top.boundary && !top.boundary->empty()))
                return false;
            // A part of a message/partial runs to the article's end; only a mailbox's message must be read
            // to its end, for the empty line before the next message.
            if (partial && message == nullptr) {
                leaf = open_leaf(top, after, scanner.line + 1);
                leaf.place.length = mime_input_left(reader);
                file_partial(top, leaf.place, kept_name(), input_dir, format, message);
                return true;
            }
        }
        if (step.opens) leaf = open_leaf(scanner.entity, after, scanner.line + 1);
        if (piece.starts) {
            last_line_at = piece.offset;
            last_empty = piece.bytes.empty();
        } else if (!piece.bytes.empty()) {
            last_empty = false;
        }
        if (piece.ends) last_eol = piece.eol;
    }
    if (!top_read) return false;
    // A mailbox puts an empty line before its next "From " line: the article ends before it.
    uint64_t end = reader.offset;
    if (message != nullptr && last_empty && last_eol != 0 && last_line_at >= leaf.place.offset) end = last_line_at;
    if (scanner.too_deep_line == 0) {
        bool unterminated = false;
        if (mime_scan_end(scanner, unterminated)) {
            if (unterminated) leaf.place.flags |= MIME_UNTERMINATED;
            if (mime_is(top, "message", "partial") && top.id) {
                leaf.place.length = end - leaf.place.offset;
                file_partial(top, leaf.place, kept_name(), input_dir, format, message);
                return true;
            }
            close_leaf(leaf, end, found);
        }
        if (found.empty()) return false;
    } else if (found.empty()) {
        // The entity too deep stands for the article's attachments that could not be reached.
        found.push_back({mime_noname(), MimePlace{}});
    }
    const char* kept = kept_name();
    for (Found& f : found) {
        f.place.error_line = scanner.too_deep_line;
        if (f.name.empty() && f.place.text == nullptr) f.name = mime_noname();
        // The catalogue holds C strings: a name with a NUL is filed and shown with '?' for it, and its
        // output named by its own bytes.
        if (f.name.find('\0') != std::string::npos) {
            f.place.name = std::string_view(keep_string(f.name), f.name.size());
            std::replace(f.name.begin(), f.name.end(), '\0', '?');
        }
        show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  %s part 1 of 1 (MIME).", input_name,
                     f.name.c_str());
        mime_catalog_add(kept, f.name, 1, 1, input_dir, format, message, f.place);
    }
    return true;
}

void mime_fill_totals(FormatIndex format) {
    for (CatalogTarget* t = g_catalog; t != nullptr; t = t->next_target) {
        if (catalog_format(*t) != format || (mime_place(*t->next_part)->flags & MIME_PARTIAL) == 0) continue;
        uint16_t total = 0;
        for (const CatalogNode* p = t->next_part; p != nullptr; p = p->next_part)
            if (p->part_total != 0) total = p->part_total;
        for (CatalogNode* p = t->next_part; p != nullptr; p = p->next_part)
            if (p->part_total == 0) p->part_total = total;
    }
}
