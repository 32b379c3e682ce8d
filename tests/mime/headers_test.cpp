// Guards the header block and its parameters against names decoded wrongly
// (RFC 2231 with charset and continuations, RFC 2047 words in either
// encoding), a byte turned into '?' or a charset guessed where the bytes do
// not convert, the wrong one of two names winning, header and parameter names
// taken in one letter case only, a repeated header taken last, and folding lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/headers.h"

namespace {

MimeEntity entity_of(const std::vector<std::string>& lines, bool digest = false) {
    MimeHeaderBlock block;
    for (const std::string& line : lines) mime_header_line(block, line);
    return mime_entity(block, digest);
}

struct NameCase {
    std::vector<std::string> headers;
    std::optional<std::string> name;
};

TEST(MimeNames, DecodedAsTheMailerMeantThem) {
    const std::vector<NameCase> cases = {
        {{"Content-Type: application/octet-stream; name=\"a b.bin\""}, "a b.bin"},
        {{"Content-Type: application/octet-stream; name=plain.bin"}, "plain.bin"},
        {{"Content-Disposition: attachment; filename*=utf-8''na%C3%AFve.txt"}, "na\xc3\xafve.txt"},
        {{"Content-Disposition: attachment; filename*=iso-8859-1''na%EFve.txt"}, "na\xc3\xafve.txt"},
        {{"Content-Disposition: attachment; filename*0=\"abc\"; filename*1*=%41%42; filename*2=def"}, "abcABdef"},
        {{"Content-Type: text/plain; name=\"=?UTF-8?B?bmHDr3ZlLnR4dA==?=\""}, "na\xc3\xafve.txt"},
        {{"Content-Type: text/plain; name=\"=?ISO-8859-1?Q?na=EFve_file.txt?=\""}, "na\xc3\xafve file.txt"},
        {{"Content-Type: text/plain; name=\"=?utf-8?q?a?= =?utf-8?q?b?=.txt\""}, "ab.txt"},
        {{"Content-Type: text/plain; name=\"x =?utf-8?q?a?= y\""}, "x a y"},
        // Bytes that do not convert are kept; no charset is guessed.
        {{"Content-Type: text/plain; name=\"=?UTF-8?Q?na=EFve.txt?=\""}, "na\xefve.txt"},
        {{"Content-Type: text/plain; name=\"=?x-unknown?Q?na=EFve.txt?=\""}, "na\xefve.txt"},
        {{"Content-Disposition: attachment; filename*=x-unknown''na%EFve.txt"}, "na\xefve.txt"},
        {{"Content-Disposition: attachment; filename*=utf-8''na%EFve.txt"}, "na\xefve.txt"},
        {{"Content-Type: text/plain; name=\"na\xefve.txt\""}, "na\xefve.txt"},
        // A NUL ends a name, encoded or not.
        {{"Content-Type: text/plain; name=\"=?UTF-8?B?dAB1?=.txt\""}, "t"},
        {{"Content-Disposition: attachment; filename*=utf-8''a%00b.txt"}, "a"},
        // The disposition's filename wins over the type's name, an RFC 2231 form over a plain one.
        {{"Content-Type: image/png; name=type.png", "Content-Disposition: inline; filename=disp.png"}, "disp.png"},
        {{"Content-Disposition: attachment; filename=plain.txt; filename*=utf-8''ext.txt"}, "ext.txt"},
        // Header and parameter names in any case; of a repeated header the first counts.
        {{"CONTENT-TYPE: Application/Octet-Stream; NAME=upper.bin"}, "upper.bin"},
        {{"content-disposition: attachment; FileName=\"x.bin\"", "Content-Disposition: attachment; filename=y.bin"},
         "x.bin"},
        // Folded over lines.
        {{"Content-Type: application/octet-stream;", "\tname=\"folded", " name.bin\""}, "folded name.bin"},
        {{"Content-Type: text/plain"}, std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.headers.back());
        EXPECT_EQ(entity_of(c.headers).name, c.name);
    }
}

TEST(MimeEntities, TypesEncodingsAndPartialParameters) {
    MimeEntity e =
        entity_of({"Content-Type: Multipart/Mixed; BOUNDARY=\"==_x=?y\"", "Content-Transfer-Encoding: 7BIT"});
    EXPECT_EQ(e.type, "multipart");
    EXPECT_EQ(e.subtype, "mixed");
    EXPECT_EQ(e.boundary, "==_x=?y");
    EXPECT_EQ(e.encoding, MimeEncoding::Plain);

    e = entity_of({"Content-Type: message/partial; number=2; total=5;", "\tid=\"abc@example.org\""});
    EXPECT_EQ(e.id, "abc@example.org");
    EXPECT_EQ(e.number, 2u);
    EXPECT_EQ(e.total, 5u);
    EXPECT_EQ(entity_of({"Content-Type: message/partial; id=x; number=65536"}).number, std::nullopt);
    EXPECT_EQ(entity_of({"Content-Type: message/partial; id=x; number=0; total=2x"}).number, std::nullopt);
    EXPECT_EQ(entity_of({"Content-Type: message/partial; id=x; number=65535"}).number, 65535u);

    // Without a type that parses: text/plain, or message/rfc822 in a digest.
    for (const char* bad : {"Content-Type: garbage", "Content-Type: /", "Content-Type: text/"}) {
        EXPECT_TRUE(mime_is(entity_of({bad}), "text", "plain")) << bad;
        EXPECT_TRUE(mime_is(entity_of({bad}, true), "message", "rfc822")) << bad;
    }
    EXPECT_TRUE(mime_is(entity_of({}), "text", "plain"));

    const std::vector<std::pair<std::string, MimeEncoding>> encodings = {
        {"base64", MimeEncoding::Base64},       {" Quoted-Printable ", MimeEncoding::QuotedPrintable},
        {"8bit", MimeEncoding::Plain},          {"binary", MimeEncoding::Binary},
        {"x-uuencode", MimeEncoding::Uuencode}, {"x-uue", MimeEncoding::Uuencode},
        {"x-gzip64", MimeEncoding::Unknown},
    };
    for (const auto& [written, encoding] : encodings)
        EXPECT_EQ(entity_of({"Content-Transfer-Encoding:" + written}).encoding, encoding) << written;
    EXPECT_EQ(entity_of({"Content-Transfer-Encoding: X-Gzip64"}).encoding_name, "X-Gzip64");

    EXPECT_TRUE(entity_of({"Content-Disposition: ATTACHMENT"}).attachment);
    EXPECT_FALSE(entity_of({"Content-Disposition: inline; filename=x"}).attachment);
    EXPECT_TRUE(entity_of({"Content-MD5: F0Hu6pFD4P2YFt0wr/oEQw=="}).md5.has_value());
    EXPECT_FALSE(entity_of({"Content-MD5: QUJD"}).md5.has_value());  // not 16 bytes: missing
}

TEST(MimeHeaders, AnUnfoldedFieldKeepsItsFirst64KiB) {
    const std::string long_name(70000, 'n');
    const MimeEntity e = entity_of({"Content-Type: application/octet-stream; name=\"x", " " + long_name + "\""});
    ASSERT_TRUE(e.name.has_value());
    EXPECT_LT(e.name->size(), MIME_FIELD_KEPT);
    EXPECT_GT(e.name->size(), MIME_FIELD_KEPT - 100);
}

}  // namespace
