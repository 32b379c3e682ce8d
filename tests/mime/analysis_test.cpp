// Which articles the analysis takes for MIME articles, and what it files of
// each. Guards against an article without an attachment filed (a text, an
// HTML mail, a named part that is neither Base64 nor quoted-printable as a
// whole message, a multipart without a boundary), an attachment missed (by
// its disposition, its type, its name, inside a message/rfc822 or a digest,
// a uuencoded or yEnc file inside a text), a text format looked for while it
// is off or where its file does not end, a message/partial part filed
// without its id, number or total, and a body placed wrongly: its offset,
// its length up to the line end before its boundary (LF or CR LF), its first
// line, and what its headers said (Content-MD5, an unknown encoding, a
// missing boundary, nesting too deep, a NUL in its name); in a mailbox, the
// "From " line not counted as a line and the empty line before the next
// message not counted in.
#include "mime/analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/flags.h"
#include "mime/encoder.h"
#include "mime/format.h"
#include "mime/headers.h"
#include "mime/place.h"
#include "platform/screen.h"
#include "run/formats.h"
#include "subject/subject_line.h"
#include "support/articles.h"
#include "support/program.h"
#include "uu/format.h"
#include "yenc/format.h"

namespace {

// A target as the catalogue holds it.
struct Filed {
    std::string name;
    uint16_t number = 0;
    uint16_t total = 0;
    MimePlace place;
};

class MimeFiling : public ::testing::Test {
protected:
    void SetUp() override {
        g_options = 0;
        g_screen_capture = &screen_;
        saved_noname_ = g_noname_counter;
        g_noname_counter = 1;
        catalog_clear();
    }
    void TearDown() override {
        catalog_clear();
        g_noname_counter = saved_noname_;
        g_screen_capture = nullptr;
        g_options = 0;
    }

    // Files `text` as the analysis pass does (read as bytes from its top, or
    // as the message of a mailbox that begins with its "From " line); false
    // when it is no MIME article.
    bool file(const std::string& text, const MessagePlace* message = nullptr) {
        write_file(dir_.file("a.txt"), text);
        StreamSlot in = stream_open(dir_.file("a.txt"), "rb");
        EXPECT_TRUE(in);
        return mime_file_article(*in, "a.txt", true, nullptr, message, format_index(MIME_FORMAT));
    }

    // The finished catalogue, its targets in order.
    static std::vector<Filed> catalogue() {
        catalog_finish();
        return read_catalogue();
    }

    static std::vector<Filed> read_catalogue() {
        std::vector<Filed> filed;
        for (const CatalogTarget* t = g_catalog; t != nullptr; t = t->next_target)
            for (const CatalogNode* p = t->next_part; p != nullptr; p = p->next_part)
                filed.push_back({t->target_name, p->part_number, p->part_total, *mime_place(*p)});
        return filed;
    }

    // The targets filed, each as "name number/total".
    static std::vector<std::string> filed_names() {
        std::vector<std::string> names;
        for (const Filed& f : catalogue())
            names.push_back(f.name + " " + std::to_string(f.number) + "/" + std::to_string(f.total));
        return names;
    }

private:
    std::string screen_;
    uint16_t saved_noname_ = 1;
    ScratchDir dir_;
};

std::string uu_text(const std::string& name) {
    std::string text;
    for (const std::string& line : uu_lines(name, "abc")) text += line + "\n";
    return text;
}

std::string yenc_text(const std::string& begin) { return begin + "\nkl\n=yend size=3\n"; }

TEST_F(MimeFiling, WhichArticlesAreMimeAndWhatTheyFile) {
    const std::string att = "Content-Type: application/octet-stream; name=a.bin\nContent-Transfer-Encoding: base64\n";
    const std::string text = "Content-Type: text/plain\n";
    const std::string rfc822 = "Content-Type: message/rfc822\n";
    struct Case {
        const char* what;
        std::string article;
        uint64_t options;
        std::vector<std::string> filed;  // none: it is no MIME article
    };
    const Case cases[] = {
        {"no MIME headers", "Subject: a.bin (1/1)\n\n" + uu_text("a.bin"), 0, {}},
        {"a text", mime_headers("text/plain") + "hello\n", 0, {}},
        {"text and HTML",
         mime_headers("multipart/alternative; boundary=\"B\"") + mime_part(text, "hi") +
             mime_part("Content-Type: text/html\n", "<p>hi</p>") + "--B--\n",
         0,
         {}},
        {"one attachment", mime_mixed({mime_binary_part("a.bin", "abc")}), 0, {"a.bin 1/1"}},
        {"a text and two attachments",
         mime_mixed({mime_part(text, "hello"), mime_binary_part("b.bin", "abc"), mime_binary_part("a.bin", "abc")}),
         0,
         {"a.bin 1/1", "b.bin 1/1"}},
        {"an attachment by its disposition alone",
         mime_mixed({mime_part(text + "Content-Disposition: attachment\n", "words")}),
         0,
         {"NONAME.001 1/1"}},
        {"an attachment by its type alone",
         mime_mixed({mime_part("Content-Type: image/png\n", "png")}),
         0,
         {"NONAME.001 1/1"}},
        {"an attachment by its name alone",
         mime_mixed({mime_part("Content-Type: text/plain; name=n.txt\n", "x")}),
         0,
         {"n.txt 1/1"}},
        {"an attachment inside a message/rfc822",
         mime_mixed({mime_part(rfc822, "Content-Type: application/octet-stream; name=in.bin\n\nabc")}),
         0,
         {"in.bin 1/1"}},
        {"an attachment inside a message of a digest",
         mime_headers("multipart/digest; boundary=\"B\"") +
             mime_part("", "Content-Type: application/octet-stream; name=d.bin\n\nabc") + "--B--\n",
         0,
         {"d.bin 1/1"}},
        {"a Base64 attachment as the whole message",
         mime_headers("application/octet-stream; name=w.bin", "Content-Transfer-Encoding: base64\n") + "YWJj\n",
         0,
         {"w.bin 1/1"}},
        {"a quoted-printable attachment as the whole message",
         mime_headers("text/plain; name=q.txt", "Content-Transfer-Encoding: quoted-printable\n") + "a=3Db\n",
         0,
         {"q.txt 1/1"}},
        {"a named whole message in 7bit", mime_headers("application/octet-stream; name=w.bin") + "abc\n", 0, {}},
        {"a multipart without a boundary", mime_headers("multipart/mixed") + "--B\n" + att + "\nYWJj\n--B--\n", 0, {}},
        {"a multipart with an empty boundary",
         mime_headers("multipart/mixed; boundary=\"\"") + "--\n" + att + "\nYWJj\n----\n",
         0,
         {}},
        {"a message/partial part",
         mime_headers("message/partial; id=\"set@example.org\"; number=2; total=3") + "body\n",
         0,
         {"set@example.org 2/3"}},
        {"a message/partial part without an id", mime_headers("message/partial; number=2; total=3") + "body\n", 0, {}},
        {"a uuencoded file in a text",
         mime_mixed({mime_part(text, "Here it is:\n" + uu_text("u.bin"))}),
         0,
         {"u.bin 1/1"}},
        {"a begin line without its end line", mime_mixed({mime_part(text, "begin 644 u.bin\n#86)C\n")}), 0, {}},
        {"a uuencoded file in a quoted-printable text",
         mime_mixed({mime_part(text + "Content-Transfer-Encoding: quoted-printable\n", uu_text("u.bin"))}),
         0,
         {}},
        {"a yEnc file in a text without /y",
         mime_mixed({mime_part(text, yenc_text("=ybegin size=3 name=y.bin"))}),
         0,
         {}},
        {"a yEnc file in a text with /y",
         mime_mixed({mime_part(text, yenc_text("=ybegin size=3 name=y.bin"))}),
         format_option(YENC_FORMAT),
         {"y.bin 1/1"}},
        // A part of a file in several posts is left to the yEnc analysis.
        {"a yEnc part in a text with /y",
         mime_mixed({mime_part(text, yenc_text("=ybegin part=1 total=2 size=6 name=y.bin"))}),
         format_option(YENC_FORMAT),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        catalog_clear();
        g_noname_counter = 1;
        g_options = c.options;
        EXPECT_EQ(file(c.article), !c.filed.empty());
        EXPECT_EQ(filed_names(), c.filed);
    }
}

// Where each attachment's body lies: from the line after its header block to
// the line end before its boundary, whatever the line ends.
TEST_F(MimeFiling, AnAttachmentsBodyLiesBetweenItsHeadersAndItsBoundary) {
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol.size() == 1 ? "LF" : "CR LF");
        catalog_clear();
        std::string message = mime_mixed(
            {mime_binary_part("a.bin", "abcdef"), mime_part("Content-Type: image/png; name=b.png\n", "PNG\nmore")});
        for (size_t at = 0; (at = message.find('\n', at)) != std::string::npos; at += eol.size())
            message.replace(at, 1, eol);
        ASSERT_TRUE(file(message));
        const std::vector<Filed> filed = catalogue();
        ASSERT_EQ(filed.size(), 2u);
        const MimePlace& a = filed[0].place;
        EXPECT_EQ(a.offset, message.find("YWJjZGVm"));
        // Its Base64 line and the empty line after it; the last line end is the boundary's.
        EXPECT_EQ(a.length, 8 + eol.size());
        EXPECT_EQ(a.first_line, 11u);
        EXPECT_EQ(a.encoding, static_cast<uint8_t>(MimeEncoding::Base64));
        EXPECT_EQ(a.flags, 0);
        const MimePlace& b = filed[1].place;
        EXPECT_EQ(b.offset, message.find("PNG"));
        EXPECT_EQ(b.length, 3 + eol.size() + 4);
        EXPECT_EQ(b.first_line, 16u);
        EXPECT_EQ(b.encoding, static_cast<uint8_t>(MimeEncoding::Plain));
    }
}

// What the analysis keeps of a body's headers for the decode pass.
TEST_F(MimeFiling, APlaceKeepsWhatItsHeadersSaid) {
    const std::string bytes = "some bytes";
    ASSERT_TRUE(file(mime_mixed(
        {mime_binary_part("md5.bin", bytes, md5_header(bytes)),
         mime_binary_part("bad.bin", bytes, "Content-MD5: not base64\n"),
         mime_part("Content-Type: text/plain; name=t.txt\n", "text"),
         mime_part("Content-Type: application/octet-stream; name=x.gz\nContent-Transfer-Encoding: X-Gzip64\n", "abc"),
         mime_part("Content-Type: text/plain\n", uu_text("u.bin")),
         mime_part("Content-Type: application/octet-stream\n"
                   "Content-Disposition: attachment; filename*=utf-8''n%00.bin\n",
                   "abc")},
        false)));
    std::vector<Filed> filed = catalogue();
    ASSERT_EQ(filed.size(), 6u);
    const auto named = [&](const std::string& name) {
        for (const Filed& f : filed)
            if (f.name == name) return f.place;
        ADD_FAILURE() << name << " was not filed";
        return MimePlace{};
    };
    const MimePlace md5 = named("md5.bin");
    EXPECT_EQ(md5.flags, MIME_HAS_MD5);
    EXPECT_EQ(md5.md5, md5_digest(bytes));
    EXPECT_EQ(named("bad.bin").flags, MIME_BAD_MD5);
    EXPECT_EQ(named("t.txt").flags, MIME_TEXT);
    const MimePlace gz = named("x.gz");
    EXPECT_EQ(gz.encoding, static_cast<uint8_t>(MimeEncoding::Unknown));
    ASSERT_NE(gz.encoding_name, nullptr);
    EXPECT_STREQ(gz.encoding_name, "X-Gzip64");
    EXPECT_EQ(named("u.bin").text, &UU_FORMAT);
    // The catalogue holds C strings: a NUL is filed as '?', the output named by the bytes.
    const MimePlace nul = named("n?.bin");
    EXPECT_EQ(nul.name, std::string_view("n\0.bin", 6));
    // The article ended before the closing boundary.
    EXPECT_EQ(nul.flags, MIME_UNTERMINATED);
}

TEST_F(MimeFiling, NestingTooDeepFilesOneFailingTargetAtItsLine) {
    std::string chain;
    for (int level = 2; level <= 33; ++level)
        chain += "--L" + std::to_string(level - 1) + "\nContent-Type: multipart/mixed; boundary=\"L" +
                 std::to_string(level) + "\"\n\n";
    ASSERT_TRUE(file(mime_headers("multipart/mixed; boundary=\"L1\"") + chain + "--L33\n\nx\n"));
    const std::vector<Filed> filed = catalogue();
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].name, "NONAME.001");
    EXPECT_EQ(filed[0].place.error_line, 100u);
}

// A message/partial part: its body runs to the article's end; a part
// without a number is marked; parts that give no total take the last one's.
TEST_F(MimeFiling, MessagePartialPartsAndTheirTotals) {
    const std::string head = mime_headers("message/partial; id=\"s\"; number=1");
    const std::string body = "part one\nno line end";
    ASSERT_TRUE(file(head + body));
    ASSERT_TRUE(file(mime_headers("message/partial; id=\"s\"; number=3; total=3") + "three\n"));
    ASSERT_TRUE(file(mime_headers("message/partial; id=\"s\"; number=2") + "two\n"));
    ASSERT_TRUE(file(mime_headers("message/partial; id=\"s\"") + "none\n"));
    catalog_finish();
    mime_fill_totals(format_index(MIME_FORMAT));
    const std::vector<Filed> filed = read_catalogue();
    ASSERT_EQ(filed.size(), 4u);
    EXPECT_EQ(filed[0].number, 0u);
    EXPECT_EQ(filed[0].place.flags, MIME_PARTIAL | MIME_BAD_NUMBER);
    for (size_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(filed[k].number, k);
        EXPECT_EQ(filed[k].place.flags, MIME_PARTIAL);
    }
    for (const Filed& f : filed) EXPECT_EQ(f.total, 3u);
    EXPECT_EQ(filed[1].place.offset, head.size());
    EXPECT_EQ(filed[1].place.length, body.size());
    EXPECT_EQ(filed[1].place.first_line, 6u);
}

// A message of a mailbox: its lines are counted from the one after its
// "From " line, and its body ends before the empty line that comes before
// the next message.
TEST_F(MimeFiling, AMailboxMessageLessItsFromLineAndTheEmptyLineAfterIt) {
    const std::string from = "From someone@example.org Mon Jan  1 00:00:00 2024\n";
    const std::string head = mime_headers("message/partial; id=\"s\"; number=1; total=2");
    const std::string message = from + head + "part one\n\n";
    const MessagePlace place{"box", 0, message.size()};
    ASSERT_TRUE(file(message, &place));
    const std::vector<Filed> filed = catalogue();
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].place.offset, from.size() + head.size());
    EXPECT_EQ(filed[0].place.length, std::string("part one\n").size());
    EXPECT_EQ(filed[0].place.first_line, 6u);
}

}  // namespace
