// Guards the Base64 decoder against a vector implementation that differs from
// the portable one (at any length, with a stray byte at any place), a group
// cut by a line end or a piece boundary that loses or invents bytes, and the
// strict and relaxed levels taking the wrong lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mime/base64.h"
#include "mime/encoder.h"

namespace {

// A fixed seed makes mt19937 give the same bytes on every run, so a failing case can be repeated.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

TEST(Base64Kernels, EveryImplementationDecodesAsThePortableOne) {
    const std::vector<Base64Kernel> kernels = base64_kernels();
    ASSERT_STREQ(kernels.front().name, "portable");
    const Base64Kernel& portable = kernels.front();
    for (size_t chars = 0; chars <= 260; chars += (chars < 80 ? 1 : 37)) {
        std::string text = base64_chars(random_bytes(chars, static_cast<unsigned>(chars)));
        text.resize(chars, 'A');
        for (size_t bad = 0; bad <= chars; bad += (chars < 80 ? 1 : 13)) {
            std::string in = text;
            if (bad < chars) in[bad] = "=\n\r -\x80\xff"[bad % 7];
            std::vector<unsigned char> want(chars + BASE64_OUT_SLACK), got(chars + BASE64_OUT_SLACK);
            const auto* p = reinterpret_cast<const unsigned char*>(in.data());
            const size_t n = portable.decode(p, in.size(), want.data());
            EXPECT_EQ(n, bad < chars ? bad / 4 * 4 : chars / 4 * 4);
            for (const Base64Kernel& k : kernels) {
                SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(chars) + ", bad " + std::to_string(bad));
                ASSERT_EQ(k.decode(p, in.size(), got.data()), n);
                EXPECT_TRUE(std::equal(want.begin(), want.begin() + static_cast<long>(n / 4 * 3), got.begin()));
            }
        }
    }
}

// One body and its result at both levels. The relaxed level must succeed for each case, so it has
// no flag of its own.
struct LineCase {
    std::vector<std::string> lines;
    bool strict_ok;
    std::string strict;  // the bytes when strict_ok
    std::string relaxed;
};

// Decodes `lines`, each cut into pieces of `piece` bytes (0: whole); false at the first error.
bool decode(const std::vector<std::string>& lines, bool relaxed, size_t piece, std::string& out) {
    // One state lives through all pieces and lines, which lets a group begun in one be completed
    // in the next.
    Base64State state;
    out.clear();
    std::vector<unsigned char> buf;
    size_t written = 0;
    for (const std::string& line : lines) {
        const size_t step = piece == 0 ? std::max<size_t>(line.size(), 1) : piece;
        for (size_t at = 0; at < line.size(); at += step) {
            const size_t n = std::min(step, line.size() - at);
            buf.assign(n + BASE64_OUT_SLACK, 0);
            if (!base64_decode_piece(state, line.data() + at, n, relaxed, buf.data(), written)) return false;
            out.append(reinterpret_cast<const char*>(buf.data()), written);
        }
        // Also reached for an empty line, which has no pieces.
        base64_line_end(state);
    }
    unsigned char tail[4];
    // Only here is it known that no more characters come, so an incomplete last group is judged
    // now: "QQ" fails when strict and gives "A" when relaxed.
    const bool ok = base64_finish(state, relaxed, tail, written);
    out.append(reinterpret_cast<const char*>(tail), written);
    return ok;
}

TEST(Base64Lines, StrictAndRelaxedLevels) {
    const std::vector<LineCase> cases = {
        {{"QUJD"}, true, "ABC", "ABC"},
        {{"QUI="}, true, "AB", "AB"},
        {{"QQ=="}, true, "A", "A"},
        {{"QU", "JD"}, true, "ABC", "ABC"},  // a group cut by a line end
        {{"QQ=", "="}, true, "A", "A"},
        {{"QUJD  \t"}, true, "ABC", "ABC"},  // blanks at a line's end
        {{"", "QUJD", ""}, true, "ABC", "ABC"},
        {{"QU JD"}, false, "", "ABC"},   // a blank inside the line
        {{"QUJD\r"}, false, "", "ABC"},  // a lone CR
        {{"QU*JD"}, false, "", "ABC"},
        {{"QQ==QUJD"}, false, "", "A"},  // data after the padding
        {{"QQ==", "QUJD"}, false, "", "A"},
        {{"QQ===", "QUJD"}, false, "", "A"},
        {{"QQ"}, false, "", "A"},  // the count is no multiple of 4; relaxed: no padding needed
        {{"QUI"}, false, "", "AB"},
        {{"Q"}, false, "", ""},
        {{"QQ="}, false, "", "A"},
        {{"=QUJD"}, false, "", ""},
        {{"Q=JD"}, false, "", ""},
    };
    for (const LineCase& c : cases) {
        for (size_t piece : {0, 1, 3}) {
            SCOPED_TRACE(c.lines.front() + " in pieces of " + std::to_string(piece));
            std::string out;
            EXPECT_EQ(decode(c.lines, false, piece, out), c.strict_ok);
            // A strict failure can come after some bytes were already appended, so `out` is
            // compared only on success.
            if (c.strict_ok) {
                EXPECT_EQ(out, c.strict);
            }
            EXPECT_TRUE(decode(c.lines, true, piece, out));
            EXPECT_EQ(out, c.relaxed);
        }
    }
}

TEST(Base64Lines, LongBodiesInAnyCutComeOutWhole) {
    const std::string bytes = random_bytes(10000, 9);
    const std::string text = base64_chars(bytes);
    for (size_t width : {4, 57, 76, 1000, 20000}) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size(); at += width) lines.push_back(text.substr(at, width));
        for (size_t piece : {0, 5, 31}) {
            std::string out;
            ASSERT_TRUE(decode(lines, false, piece, out)) << width << " " << piece;
            EXPECT_TRUE(out == bytes) << width << " " << piece;
        }
    }
}

// The 24 characters end in two '=', so they give 18 - 2 = 16 bytes, the size of an MD5 digest. The
// same vector is then reused and must hold "ABC" alone, so a call replaces earlier contents.
// Blanks around the text are accepted, but an incomplete group or a foreign character is not.
TEST(Base64Text, ContentMd5Values) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(base64_decode_text("F0Hu6pFD4P2YFt0wr/oEQw==", 24, bytes));
    EXPECT_EQ(bytes.size(), 16u);
    EXPECT_TRUE(base64_decode_text(" QUJD ", 6, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ABC");
    EXPECT_FALSE(base64_decode_text("QUJ", 3, bytes));
    EXPECT_FALSE(base64_decode_text("QU!D", 4, bytes));
}

}  // namespace
