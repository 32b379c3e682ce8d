// The body of the MIME fuzz target, shared by its libFuzzer entry point
// (mime_fuzz.cpp) and the test that replays the corpora. Whatever the bytes:
// the structure scanner sees the same lines, steps and body bytes whether the
// article comes in one stream or cut into message/partial parts where the
// input says (a line cut between parts is one line), its levels never pass
// the limit and its boundaries are never empty; every header block parses
// (GMime) into a lower-case type, a name holds a NUL only where the input
// gives one (the marks that stand in for bytes never leak into it) and part
// numbers stay in range; the Base64 and quoted-printable decoders give the
// same bytes and the same verdict whole and in pieces, every Base64
// implementation agrees with the portable one, and a line strict Base64 takes
// is taken alike when relaxed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "mime/base64.h"
#include "mime/headers.h"
#include "mime/lines.h"
#include "mime/qp.h"
#include "mime/structure.h"

namespace fuzz {

/// What the scanner made of an article: per line its bytes, line end and steps.
struct MimeTrace {
    std::string lines;
    bool operator==(const MimeTrace&) const = default;
};

inline StreamSlot mime_stream(std::string_view bytes) {
    auto copy = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return stream_from_read(-1, FileId{}, 0, bytes.size(), std::shared_ptr<char[]>(std::move(copy)), bytes.size(),
                            "rb");
}

/// Scans `in` as one article read in the inputs that `cuts` make.
inline MimeTrace mime_scan_trace(std::string_view in, const std::vector<size_t>& cuts) {
    MimeTrace trace;
    MimeLineReader reader;
    MimeScanner scanner;
    std::vector<size_t> edges = cuts;
    edges.insert(edges.begin(), 0);
    edges.push_back(in.size());
    std::string line;
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
        StreamSlot s = mime_stream(in.substr(edges[k], edges[k + 1] - edges[k]));
        mime_lines_input(reader, *s, k + 2 == edges.size());
        MimePiece piece;
        while (mime_next_piece(reader, piece)) {
            const MimeStep step = mime_scan(scanner, piece);
            FUZZ_CHECK(piece.bytes.find('\n') == std::string_view::npos);
            if (piece.starts) line.clear();
            line.append(piece.bytes);
            if (step.closes || step.opens || step.headers_end || step.too_deep || step.body) {
                trace.lines += std::to_string(scanner.line) + (step.closes ? "c" : "") + (step.opens ? "o" : "") +
                               (step.headers_end ? "h" : "") + (step.too_deep ? "d" : "") + (step.body ? "b" : "") +
                               ":";
            }
            if (piece.ends) {
                trace.lines += line + "|" + std::to_string(piece.eol) + "\n";
                line.clear();
            }
            FUZZ_CHECK(scanner.open.size() <= MIME_MAX_DEPTH);
            for (const MimeMultipart& m : scanner.open) FUZZ_CHECK(!m.boundary.empty());
        }
    }
    bool unterminated = false;
    trace.lines += mime_scan_end(scanner, unterminated) ? (unterminated ? "U" : "E") : "-";
    return trace;
}

inline void mime_entity_checks(std::string_view in) {
    MimeHeaderBlock block;
    size_t start = 0;
    while (start < in.size()) {
        size_t stop = in.find('\n', start);
        if (stop == std::string_view::npos) stop = in.size();
        const std::string_view line = in.substr(start, stop - start);
        if (line.empty()) break;
        mime_header_line(block, line);
        // A NUL in a name is one that the value holds or that an encoded word or a charset gives.
        const std::string words = mime_decode_words(line);
        FUZZ_CHECK(words.find('\0') == std::string::npos || line.find('\0') != std::string_view::npos ||
                   line.find("=?") != std::string_view::npos);
        start = stop + 1;
    }
    for (bool digest : {false, true}) {
        const MimeEntity e = mime_entity(block, digest);
        FUZZ_CHECK(!e.type.empty() && !e.subtype.empty());
        for (char c : e.type + e.subtype) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
        if (e.name)
            FUZZ_CHECK(e.name->find('\0') == std::string::npos || in.find('\0') != std::string_view::npos ||
                       in.find("%00") != std::string_view::npos || in.find("=?") != std::string_view::npos ||
                       in.find("''") != std::string_view::npos);
        if (e.number) FUZZ_CHECK(*e.number >= 1 && *e.number <= 65535);
        if (e.total) FUZZ_CHECK(*e.total >= 1 && *e.total <= 65535);
    }
}

/// Decodes the lines of `in` as a Base64 body, each line in pieces cut at `cuts` (absolute offsets).
inline std::string mime_base64_lines(std::string_view in, const std::vector<size_t>& cuts, bool relaxed, bool& ok) {
    Base64State state;
    std::string out;
    std::vector<unsigned char> buf(in.size() + BASE64_OUT_SLACK);
    ok = true;
    size_t start = 0;
    while (ok && start <= in.size()) {
        size_t stop = in.find('\n', start);
        if (stop == std::string_view::npos) stop = in.size();
        size_t at = start;
        for (size_t cut : cuts) {
            if (cut <= at || cut >= stop) continue;
            size_t written = 0;
            ok = ok && base64_decode_piece(state, in.data() + at, cut - at, relaxed, buf.data(), written);
            out.append(reinterpret_cast<const char*>(buf.data()), written);
            at = cut;
        }
        size_t written = 0;
        ok = ok && base64_decode_piece(state, in.data() + at, stop - at, relaxed, buf.data(), written);
        out.append(reinterpret_cast<const char*>(buf.data()), written);
        base64_line_end(state);
        start = stop + 1;
    }
    unsigned char tail[4];
    size_t written = 0;
    ok = base64_finish(state, relaxed, tail, written) && ok;
    out.append(reinterpret_cast<const char*>(tail), written);
    return out;
}

inline std::string mime_qp_lines(std::string_view in, const std::vector<size_t>& cuts, bool relaxed, bool& ok) {
    QpState state;
    std::string out;
    ok = true;
    size_t start = 0;
    while (ok && start <= in.size()) {
        size_t stop = in.find('\n', start);
        if (stop == std::string_view::npos) stop = in.size();
        size_t at = start;
        for (size_t cut : cuts) {
            if (cut <= at || cut >= stop) continue;
            ok = ok && qp_decode_piece(state, in.data() + at, cut - at, relaxed, out);
            at = cut;
        }
        ok = ok && qp_decode_piece(state, in.data() + at, stop - at, relaxed, out);
        bool end_ok = true;
        if (!qp_line_end(state, relaxed, out, end_ok)) out += '\n';
        ok = ok && end_ok;
        start = stop + 1;
    }
    return out;
}

/// Input: a byte of cut count (0 to 7), two bytes per cut, then the data.
inline int mime(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t count = data[0] % 8;
    if (size < 1 + 2 * count) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1 + 2 * count, size - 1 - 2 * count);
    std::vector<size_t> cuts;
    for (size_t k = 0; k < count; ++k) cuts.push_back((data[1 + 2 * k] | data[2 + 2 * k] << 8) % (in.size() + 1));
    std::sort(cuts.begin(), cuts.end());

    FUZZ_CHECK(mime_scan_trace(in, {}) == mime_scan_trace(in, cuts));
    mime_entity_checks(in);

    bool strict_ok = false;
    bool strict_split_ok = false;
    bool relaxed_ok = false;
    bool relaxed_split_ok = false;
    const std::string strict = mime_base64_lines(in, {}, false, strict_ok);
    FUZZ_CHECK(mime_base64_lines(in, cuts, false, strict_split_ok) == strict || !strict_ok);
    FUZZ_CHECK(strict_split_ok == strict_ok);
    const std::string relaxed = mime_base64_lines(in, {}, true, relaxed_ok);
    FUZZ_CHECK(relaxed_ok);
    FUZZ_CHECK(mime_base64_lines(in, cuts, true, relaxed_split_ok) == relaxed && relaxed_split_ok);
    if (strict_ok) FUZZ_CHECK(strict == relaxed);
    FUZZ_CHECK(relaxed.size() <= in.size() / 4 * 3 + 2);

    const std::vector<Base64Kernel> kernels = base64_kernels();
    std::vector<unsigned char> want(in.size() + BASE64_OUT_SLACK);
    std::vector<unsigned char> got(in.size() + BASE64_OUT_SLACK);
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = kernels.front().decode(bytes, in.size(), want.data());
    for (const Base64Kernel& k : kernels) {
        FUZZ_CHECK(k.decode(bytes, in.size(), got.data()) == n);
        FUZZ_CHECK(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n / 4 * 3), got.begin()));
    }

    for (bool relax : {false, true}) {
        bool whole_ok = false;
        bool split_ok = false;
        const std::string whole = mime_qp_lines(in, {}, relax, whole_ok);
        const std::string split = mime_qp_lines(in, cuts, relax, split_ok);
        FUZZ_CHECK(whole_ok == split_ok);
        if (whole_ok) FUZZ_CHECK(whole == split);
        if (relax) FUZZ_CHECK(whole_ok);
    }
    return 0;
}

}  // namespace fuzz
