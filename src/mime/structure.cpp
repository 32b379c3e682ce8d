/*
 * Follows the nesting of a MIME article: mime_scan takes its pieces in order, moves between
 * headers, body and the text outside parts, and reports what changed in a MimeStep. The open
 * multiparts form a stack in the scanner, pushed as a header block ends and cut back at boundary
 * lines. After the last piece, mime_scan_end tells whether a body is still open.
 */
#include "mime/structure.h"

namespace {

void start_headers(MimeScanner& s, MimeStep& step, uint32_t depth, bool digest) {
    s.state = MimeScanner::State::Headers;
    s.headers = MimeHeaderBlock{};
    s.depth = depth;
    s.in_digest = digest;
    if (depth > MIME_MAX_DEPTH) {
        step.too_deep = true;
        s.too_deep_line = s.line + 1;
    }
}

void end_headers(MimeScanner& s, MimeStep& step) {
    s.entity = mime_entity(s.headers, s.in_digest);
    s.headers = MimeHeaderBlock{};
    step.headers_end = true;
    const MimeEntity& e = s.entity;
    if (e.type == "multipart" && e.boundary && !e.boundary->empty()) {
        s.open.push_back({*e.boundary, s.depth, e.subtype == "digest"});
        s.state = MimeScanner::State::Outside;  // the preamble
    } else if (mime_is(e, "message", "rfc822") &&
               (e.encoding == MimeEncoding::Plain || e.encoding == MimeEncoding::Binary)) {
        start_headers(s, step, s.depth + 1, false);
    } else {
        // Also reached by a multipart without a usable boundary, and by a message in Base64, whose
        // inner headers cannot be read from the raw lines.
        s.state = MimeScanner::State::Body;
        step.opens = true;
    }
}

}  // namespace

bool mime_is_attachment(const MimeEntity& e) {
    return e.attachment || e.name.has_value() || !(e.type == "text" || e.type == "multipart" || e.type == "message");
}

const Format* mime_text_begins(std::string_view line) {
    line = line.substr(0, line.find('\0'));
    for (const Format* f : formats())
        if (f->body_text != nullptr && format_active(*f) && f->body_text->begins(line)) return f;
    return nullptr;
}

bool mime_text_ends(const Format& format, std::string_view line) {
    return format.body_text->ends(line.substr(0, line.find('\0')));
}

const Format* mime_x_uuencode_text() {
    for (const Format* f : formats())
        if (f->body_text != nullptr && f->body_text->x_uuencode) return f;
    return nullptr;
}

// With boundary "ab", the line "--ab" gives 1, "--ab--" gives 2 and "--abc" gives 0.
int mime_boundary_kind(std::string_view line, std::string_view boundary) {
    if (line.size() < boundary.size() + 2 || !line.starts_with("--") || line.substr(2, boundary.size()) != boundary)
        return 0;
    std::string_view rest = line.substr(2 + boundary.size());
    int kind = 1;
    if (rest.starts_with("--")) {
        kind = 2;
        rest.remove_prefix(2);
    }
    for (char c : rest)
        if (c != ' ' && c != '\t') return 0;
    return kind;
}

MimeStep mime_scan(MimeScanner& s, const MimePiece& piece) {
    MimeStep step;
    if (piece.starts) ++s.line;
    if (s.too_deep_line != 0) return step;
    // A line longer than its head is no boundary line: no boundary is that long.
    if (piece.starts && piece.ends && !s.open.empty() && piece.bytes.starts_with("--")) {
        // Innermost first; a match further out also ends the inner multiparts that were never
        // closed.
        for (size_t k = s.open.size(); k-- > 0;) {
            const int kind = mime_boundary_kind(piece.bytes, s.open[k].boundary);
            if (kind == 0) continue;
            step.closes = s.state == MimeScanner::State::Body;
            const MimeMultipart level = s.open[k];
            // With three open and k = 1, a closing line leaves one level and a separator two,
            // since more parts of level k may follow.
            s.open.resize(kind == 2 ? k : k + 1);
            if (kind == 2) {
                s.state = MimeScanner::State::Outside;  // the epilogue
            } else {
                start_headers(s, step, level.depth + 1, level.digest);
            }
            return step;
        }
    }
    switch (s.state) {
        case MimeScanner::State::Headers:
            // An empty piece that does not start a line is the line end cut off from a long one,
            // and must not end the headers.
            if (piece.starts && piece.bytes.empty()) {
                end_headers(s, step);
            } else {
                mime_header_line(s.headers, piece.bytes, piece.starts);
            }
            break;
        case MimeScanner::State::Body: step.body = true; break;
        case MimeScanner::State::Outside: break;
    }
    return step;
}

bool mime_scan_end(const MimeScanner& s, bool& unterminated) {
    unterminated = !s.open.empty();
    return s.too_deep_line == 0 && s.state == MimeScanner::State::Body;
}
