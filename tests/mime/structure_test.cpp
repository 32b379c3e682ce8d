// The entity tree of a MIME article as its lines stream by. Guards against a
// boundary line missed or taken where there is none (blanks behind it, a
// longer word, a line too long to be one, another multipart's boundary), a
// body that does not end at a boundary of an enclosing multipart, a
// preamble or epilogue taken for a body, a message/rfc822 not descended into
// (or one whose encoding hides it descended into), a part of a digest not
// taken for a message, a missing closing boundary not noticed, nesting
// beyond the limit scanned on, CR LF lines scanned otherwise than LF lines,
// a leaf taken for an attachment by the wrong header, and the text of a
// format looked for while it is off or found after a NUL.
#include "mime/structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/flags.h"
#include "support/program.h"
#include "uu/format.h"
#include "yenc/format.h"

namespace {

using namespace std::string_literals;

// What the scan made of an article: each leaf as "type/subtype first-last"
// (its body lines), then how the article ended.
std::vector<std::string> scan(const std::string& article) {
    ScratchDir dir;
    write_file(dir.file("a"), article);
    StreamSlot in = stream_open(dir.file("a"), "rb");
    EXPECT_TRUE(in);
    if (!in) return {};
    MimeLineReader reader;
    mime_lines_input(reader, *in, true);
    MimeScanner scanner;
    std::vector<std::string> leaves;
    uint32_t first = 0;
    uint32_t last = 0;
    std::string type;
    const auto close = [&] {
        if (!type.empty()) leaves.push_back(type + " " + std::to_string(first) + "-" + std::to_string(last));
        type.clear();
    };
    MimePiece piece;
    while (mime_next_piece(reader, piece)) {
        const MimeStep step = mime_scan(scanner, piece);
        if (step.closes) close();
        if (step.too_deep) leaves.push_back("too deep at " + std::to_string(scanner.too_deep_line));
        if (step.opens) {
            close();
            type = scanner.entity.type + "/" + scanner.entity.subtype;
            first = scanner.line + 1;
            last = scanner.line;
        }
        if (step.body && piece.starts) last = scanner.line;
    }
    bool unterminated = false;
    if (mime_scan_end(scanner, unterminated)) {
        close();
        leaves.emplace_back(unterminated ? "open, boundary missing" : "open");
    }
    return leaves;
}

std::string crlf(std::string text) {
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\r\n");
    return text;
}

TEST(MimeBoundaryKind, DelimiterAndClosingLines) {
    struct Case {
        const char* line;
        int kind;
    };
    const Case cases[] = {
        {"--B", 1},    {"--B--", 2},  {"--B \t", 1}, {"--B-- \t", 2}, {"--Bx", 0}, {"--B-", 0},
        {"--B--x", 0}, {"--B---", 0}, {"-B", 0},     {" --B", 0},     {"--b", 0},  {"B", 0},
        {"--B\r", 0},  {"--", 0},     {"--B --", 0}, {"----B", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mime_boundary_kind(c.line, "B"), c.kind) << '"' << c.line << '"';
    EXPECT_EQ(mime_boundary_kind("----=_Part_1--", "--=_Part_1"), 2);
    EXPECT_EQ(mime_boundary_kind("--a b", "a b"), 1);
}

TEST(MimeScan, LeavesOfEveryShape) {
    const std::string top = "Subject: x\nContent-Type: multipart/mixed; boundary=\"B\"\n\n";
    struct Case {
        const char* what;
        std::string article;
        std::vector<std::string> leaves;
    };
    const Case cases[] = {
        {"a single text", "Subject: x\n\none\ntwo\n", {"text/plain 3-4", "open"}},
        {"no header at all", "\nbody\n", {"text/plain 2-2", "open"}},
        {"an empty body", "Content-Type: image/png\n\n", {"image/png 3-2", "open"}},
        {"two parts between a preamble and an epilogue",
         top + "preamble\n--B\nContent-Type: image/png\n\npng\n--B\n\nhello\nthere\n--B--\nepilogue\n",
         {"image/png 8-8", "text/plain 11-12"}},
        {"blanks behind the boundary lines", top + "--B \t\n\nx\n--B-- \n", {"text/plain 6-6"}},
        {"lines that only begin like the boundary", top + "--B\n\n--Bx\n--B-\n-- B\n--B--\n", {"text/plain 6-8"}},
        {"a boundary of an enclosing multipart ends the body inside",
         top + "--B\nContent-Type: multipart/mixed; boundary=\"C\"\n\n--C\n\ninner\n--B\n\nouter\n--B--\n",
         {"text/plain 9-9", "text/plain 12-12"}},
        {"an inner boundary inside an outer leaf is body", top + "--B\n\n--C\n--C--\n--B--\n", {"text/plain 6-7"}},
        {"a message/rfc822 descended into",
         top + "--B\nContent-Type: message/rfc822\n\nContent-Type: image/gif\n\ngif\n--B--\n",
         {"image/gif 9-9"}},
        {"a Base64 message/rfc822 is a leaf",
         top + "--B\nContent-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\nQUJD\n--B--\n",
         {"message/rfc822 8-8"}},
        {"the parts of a digest are messages",
         "Content-Type: multipart/digest; boundary=\"D\"\n\n--D\n\nContent-Type: image/gif\n\ngif\n"
         "--D\nContent-Type: text/plain\n\nnote\n--D--\n",
         {"image/gif 7-7", "text/plain 11-11"}},
        {"a multipart without a boundary is a leaf",
         "Content-Type: multipart/mixed\n\n--B\nx\n",
         {"multipart/mixed 3-4", "open"}},
        {"no closing boundary", top + "--B\n\ntext\n", {"text/plain 6-6", "open, boundary missing"}},
        {"a closing boundary and nothing after", top + "--B\n\ntext\n--B--", {"text/plain 6-6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scan(c.article), c.leaves);
        EXPECT_EQ(scan(crlf(c.article)), c.leaves) << "with CR LF";
    }
}

// A line longer than the reader holds at once comes in pieces, and is never
// a boundary line, blanks and all: no boundary is that long.
TEST(MimeScan, ALineTooLongToBeABoundaryIsBody) {
    const std::string article = "Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\n\n--B" +
                                std::string(3 * STREAM_READ_BLOCK, ' ') + "\nx\n--B--\n";
    EXPECT_EQ(scan(article), (std::vector<std::string>{"text/plain 5-6"}));
}

// Past the deepest level the scan stops: no leaf, no step after.
TEST(MimeScan, NestingBeyondTheLimitStopsTheScan) {
    std::string article = "Content-Type: multipart/mixed; boundary=\"L1\"\n\n";
    for (int level = 2; level <= 33; ++level)
        article += "--L" + std::to_string(level - 1) + "\nContent-Type: multipart/mixed; boundary=\"L" +
                   std::to_string(level) + "\"\n\n";
    // The entity after --L32, on line 96, would be the 33rd level.
    EXPECT_EQ(scan(article + "--L33\n\nbody\n"), (std::vector<std::string>{"too deep at 97"}));
    // The one after --L31 is the 32nd, and still scanned.
    article.resize(article.rfind("--L31\n"));
    EXPECT_EQ(scan(article + "--L31\n\nbody\n"),
              (std::vector<std::string>{"text/plain 95-95", "open, boundary missing"}));
}

TEST(MimeIsAttachment, ByDispositionNameOrType) {
    struct Case {
        std::vector<std::string> headers;
        bool attachment;
    };
    const Case cases[] = {
        {{}, false},
        {{"Content-Type: text/plain"}, false},
        {{"Content-Type: text/html; charset=utf-8"}, false},
        {{"Content-Type: text/plain", "Content-Disposition: inline"}, false},
        {{"Content-Type: multipart/mixed; boundary=B"}, false},
        {{"Content-Type: message/rfc822"}, false},
        {{"Content-Type: text/plain", "Content-Disposition: attachment"}, true},
        {{"Content-Type: text/plain; name=notes.txt"}, true},
        {{"Content-Type: text/plain", "Content-Disposition: inline; filename=notes.txt"}, true},
        {{"Content-Type: application/octet-stream"}, true},
        {{"Content-Type: image/png"}, true},
        {{"Content-Type: Application/PDF"}, true},
    };
    for (const Case& c : cases) {
        MimeHeaderBlock block;
        for (const std::string& line : c.headers) mime_header_line(block, line);
        EXPECT_EQ(mime_is_attachment(mime_entity(block, false)), c.attachment) << testing::PrintToString(c.headers);
    }
}

// The text of a format inside a body: a begin line to "end"; with /y a
// =ybegin line of a file in one post, with its size and name, to =yend.
// What follows a NUL is not read.
TEST(MimeTextInBodies, BeginsAndEndsAsItsFormatSays) {
    const uint64_t y = format_option(YENC_FORMAT);
    struct Case {
        std::string line;
        uint64_t options;
        const Format* format;
    };
    const Case cases[] = {
        {"begin 644 a.bin", 0, &UU_FORMAT},
        {"begin 600 my file.bin", y, &UU_FORMAT},
        {"begin a.bin", 0, nullptr},
        {"beginning 644 a.bin", 0, nullptr},
        {"Begin 644 a.bin", 0, nullptr},
        {"be\0gin 644 a.bin"s, 0, nullptr},
        {"=ybegin line=128 size=3 name=y.bin", 0, nullptr},
        {"=ybegin line=128 size=3 name=y.bin", y, &YENC_FORMAT},
        {"=ybegin size=3 name=y.bin\0junk"s, y, &YENC_FORMAT},
        {"=ybegin line=128 name=y.bin", y, nullptr},
        {"=ybegin line=128 size=3", y, nullptr},
        {"=ybegin part=1 total=2 line=128 size=3 name=y.bin", y, nullptr},
        {"=ybegin size=3 name\0=y.bin"s, y, nullptr},
    };
    for (const Case& c : cases) {
        g_options = c.options;
        EXPECT_EQ(mime_text_begins(c.line), c.format) << testing::PrintToString(c.line);
    }
    g_options = 0;
    struct End {
        const Format* format;
        std::string line;
        bool ends;
    };
    const End ends[] = {
        {&UU_FORMAT, "end", true},     {&UU_FORMAT, "end\0x"s, true},     {&UU_FORMAT, "end ", false},
        {&UU_FORMAT, "ended", false},  {&UU_FORMAT, "\0end"s, false},     {&YENC_FORMAT, "=yend size=3", true},
        {&YENC_FORMAT, "=yend", true}, {&YENC_FORMAT, "=yen\0d"s, false}, {&YENC_FORMAT, "end", false},
    };
    for (const End& e : ends) EXPECT_EQ(mime_text_ends(*e.format, e.line), e.ends) << testing::PrintToString(e.line);
}

}  // namespace
