// Guards the header block and its parameters against names decoded wrongly
// (RFC 2231 with charset and continuations, RFC 2047 words in either
// encoding), a byte turned into '?' or a charset guessed where the bytes do
// not convert, a name cut at a NUL or short of an incomplete character at its
// end, RFC 2231 pieces joined in the order they stand, the wrong one of two
// names winning, header and parameter names taken in one letter case only, a
// repeated header taken last, folding lost, and an unreadable Content-MD5
// taken for a missing one.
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
        // A NUL is a byte of the name like any other, encoded or not.
        {{"Content-Type: text/plain; name=\"=?UTF-8?B?dAB1?=.txt\""}, std::string("t\0u.txt", 7)},
        {{"Content-Type: text/plain; name=\"=?ISO-8859-1?Q?a=00=E9?=\""}, std::string("a\0\xc3\xa9", 4)},
        {{"Content-Disposition: attachment; filename*=utf-8''a%00b.txt"}, std::string("a\0b.txt", 7)},
        {{"Content-Disposition: attachment; filename*0*=iso-8859-1''%E9%00; filename*1=x"},
         std::string("\xc3\xa9\0x", 4)},
        {{"Content-Disposition: attachment; filename*=x-unknown''a%00b"}, std::string("a\0b", 3)},
        // ... but in UTF-16 a zero byte is half of a character.
        {{"Content-Disposition: attachment; filename*=utf-16be''%00a%00b"}, "ab"},
        // RFC 2231 pieces in the order of their numbers wherever they stand; only piece 0 carries a charset.
        {{"Content-Disposition: attachment; filename*1*=.bin; filename*0*=utf-8''na%C3%AFve"}, "na\xc3\xafve.bin"},
        {{"Content-Disposition: attachment; filename*2=c; size=3; filename*0=a; filename*1*=%62"}, "abc"},
        {{"Content-Disposition: attachment; filename*1*=%C3%AF; filename*0*=iso-8859-1''na%EF"},
         "na\xc3\xaf\xc3\x83\xc2\xaf"},
        {{"Content-Disposition: attachment; filename*1*=utf-8''x; filename*2*=%41"}, "utf-8''xA"},
        {{"Content-Disposition: attachment; filename*0=\"a;b\"; filename*1=\"\\\"c\""}, "a;b\"c"},
        // A name keeps its last bytes, an incomplete UTF-8 sequence among them.
        {{"Content-Type: text/plain; name=\"end\xdf\""}, "end\xdf"},
        {{"Content-Type: text/plain; name=end\xe2\x82"}, "end\xe2\x82"},
        {{"Content-Disposition: attachment; filename*=utf-8''end%DF"}, "end\xdf"},
        {{"Content-Disposition: attachment; filename*0*=utf-8''e; filename*1*=nd%DF"}, "end\xdf"},
        {{"Content-Disposition: attachment; filename*0=\"end\xdf\""}, "end\xdf"},
        // Control bytes of the value itself are not taken for the marks that stand in for others.
        {{"Content-Disposition: attachment; filename*=utf-8''%01%02%03%7F%DF"}, "\x01\x02\x03\x7f\xdf"},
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
    // A Content-MD5 that does not decode to 16 bytes counts as missing, and as unreadable.
    EXPECT_FALSE(entity_of({"Content-MD5: F0Hu6pFD4P2YFt0wr/oEQw=="}).md5_unreadable);
    EXPECT_FALSE(entity_of({}).md5_unreadable);
    for (const char* bad :
         {"QUJD", "F0Hu6pFD4P2YFt0wr/oEQw==QUJD", "1741eeea9143e0fd9816dd30affa0443", "F0Hu*pFD4P2Y", ""}) {
        const MimeEntity unread = entity_of({std::string("Content-MD5: ") + bad});
        EXPECT_FALSE(unread.md5.has_value()) << bad;
        EXPECT_TRUE(unread.md5_unreadable) << bad;
    }
}

TEST(MimeHeaders, AnUnfoldedFieldKeepsItsFirst64KiB) {
    const std::string long_name(70000, 'n');
    const MimeEntity e = entity_of({"Content-Type: application/octet-stream; name=\"x", " " + long_name + "\""});
    ASSERT_TRUE(e.name.has_value());
    EXPECT_LT(e.name->size(), MIME_FIELD_KEPT);
    EXPECT_GT(e.name->size(), MIME_FIELD_KEPT - 100);
}

}  // namespace
