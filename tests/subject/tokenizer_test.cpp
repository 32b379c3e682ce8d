// Guards the token classes (fixed ASCII, bytes above 0x7F never in a class),
// the class fallback, the 101-character limit and the 16-bit wrap of numbers.
#include <gtest/gtest.h>

#include <string>

#include "subject/tokenizer.h"

namespace {

// Feeds fixed texts to next_token and parse_decimal and checks the return code, the output and,
// for next_token, where the cursor stops. Both return 0 on success and 1 on failure. next_token
// moves the caller's cursor past what it read, so a second call with the same cursor goes on from
// there. Outputs are often preset to a marker, which shows whether a failed call wrote to them.
struct TokenCase {
    const char* text;
    uint16_t token_class;
    const char* token;
    size_t cursor_after;  // offset into text
};

TEST(NextToken, ExamplesTable) {
    // When the first character is a letter or digit outside the asked class, the token is read as
    // a word: "abc123" asked as a number comes back whole. Other characters outside the class come
    // back alone, so "-x.y" gives "-" as a number but all four characters as a word.
    const TokenCase cases[] = {
        {"  abc def", TOKEN_WORD, "abc", 5},
        {"123abc", TOKEN_NUMBER, "123", 3},
        {"abc123", TOKEN_NUMBER, "abc123", 6},
        {"abc123", TOKEN_ALPHA, "abc", 3},
        {"123abc", TOKEN_ALPHA, "123abc", 6},
        {"-x.y", TOKEN_WORD, "-x.y", 4},
        {"-x.y", TOKEN_NUMBER, "-", 1},
        {"-x.y", TOKEN_ALPHA, "-", 1},
        {"(2/5)", TOKEN_NUMBER, "(", 1},
        {"/5", TOKEN_ALPHA, "/", 1},
        {"of5", TOKEN_ALPHA, "of", 2},
        {"\tword", TOKEN_WORD, "\t", 1},
        {"\n", TOKEN_NUMBER, "\n", 1},
        {"  \n", TOKEN_WORD, "\n", 3},
        {"!@#$%_-.z", TOKEN_WORD, "!@#$%_-.z", 9},
        {"a b", TOKEN_WORD, "a", 1},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" class " + std::to_string(c.token_class));
        const char* cursor = c.text;
        char out[220] = "unchanged";
        EXPECT_EQ(next_token(cursor, out, c.token_class), 0);
        EXPECT_STREQ(out, c.token);
        EXPECT_EQ(cursor - c.text, static_cast<ptrdiff_t>(c.cursor_after));
    }
}

// Each code is put between two class characters: it joins them into one
// token exactly when it belongs to the class.
TEST(NextToken, FixedAsciiClasses) {
    // The edge has to belong to the class under test. With 'a' as the edge, a TOKEN_NUMBER call
    // would fall back to a word and join letters too.
    auto joins = [](unsigned char code, char edge, uint16_t token_class) {
        char text[4] = {edge, static_cast<char>(code), edge, '\0'};
        const char* cursor = text;
        char out[220];
        return next_token(cursor, out, token_class) == 0 && std::string(out).size() == 3;
    };
    const std::string extra = "!@#$%_-.";
    // Code 0 is left out because it would end the text after the first edge.
    for (int code = 1; code < 256; ++code) {
        SCOPED_TRACE(code);
        bool digit = code >= '0' && code <= '9';
        bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
        bool word = digit || letter || extra.find(static_cast<char>(code)) != std::string::npos;
        auto c = static_cast<unsigned char>(code);
        EXPECT_EQ(joins(c, '1', TOKEN_NUMBER), digit);
        EXPECT_EQ(joins(c, 'a', TOKEN_ALPHA), letter);
        EXPECT_EQ(joins(c, 'a', TOKEN_WORD), word);
    }
}

TEST(NextToken, HighBytesAreOneCharacterTokensInEveryClass) {
    for (uint16_t token_class : {TOKEN_WORD, TOKEN_NUMBER, TOKEN_ALPHA}) {
        for (int code = 0x80; code <= 0xFF; ++code) {
            char text[] = {static_cast<char>(code), 'a', '\0'};
            const char* cursor = text;
            char out[220];
            ASSERT_EQ(next_token(cursor, out, token_class), 0);
            EXPECT_EQ(std::string(out), std::string(1, static_cast<char>(code)));
            EXPECT_EQ(cursor, text + 1);
        }
    }
    // A high byte also ends a run that has begun, and the cursor stays on it for the next call.
    const char* text = "abc\xe9z";
    const char* cursor = text;
    char out[220];
    ASSERT_EQ(next_token(cursor, out, TOKEN_WORD), 0);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(cursor, text + 3);
}

TEST(NextToken, NoTokenLeavesOutUnchanged) {
    for (const char* text : {"", "   "}) {
        const char* cursor = text;
        char out[220] = "unchanged";
        EXPECT_EQ(next_token(cursor, out, TOKEN_WORD), 1);
        EXPECT_STREQ(out, "unchanged");
        // Spaces are skipped even when no token follows them.
        EXPECT_EQ(*cursor, '\0');
    }
}

// A failure from a bad argument touches neither cursor nor out, unlike an over-long run, which
// changes both.
TEST(NextToken, NullArgumentsAndUnknownClassFail) {
    char out[220] = "unchanged";
    const char* null_cursor = nullptr;
    EXPECT_EQ(next_token(null_cursor, out, TOKEN_WORD), 1);
    const char* text = "abc";
    const char* cursor = text;
    EXPECT_EQ(next_token(cursor, nullptr, TOKEN_WORD), 1);
    EXPECT_EQ(next_token(cursor, out, 0), 1);
    EXPECT_EQ(next_token(cursor, out, 4), 1);
    EXPECT_EQ(cursor, text);
    EXPECT_STREQ(out, "unchanged");
}

TEST(NextToken, RunLimitIs101Characters) {
    struct {
        uint16_t token_class;
        char fill;
    } runs[] = {{TOKEN_WORD, 'x'}, {TOKEN_ALPHA, 'x'}, {TOKEN_NUMBER, '7'}, {TOKEN_WORD, '-'}};
    for (auto r : runs) {
        SCOPED_TRACE(r.fill);
        std::string fits(101, r.fill);
        const char* cursor = fits.c_str();
        char out[220];
        ASSERT_EQ(next_token(cursor, out, r.token_class), 0);
        EXPECT_EQ(std::string(out), fits);
        EXPECT_EQ(*cursor, '\0');

        std::string too_long = std::string(102, r.fill) + " end";
        cursor = too_long.c_str();
        EXPECT_EQ(next_token(cursor, out, r.token_class), 1);
        // The failed call empties out and leaves the cursor after 101 characters, with the 102nd
        // still unread. That is why the next call returns a single fill character and the one
        // after it "end".
        EXPECT_STREQ(out, "");
        EXPECT_EQ(cursor, too_long.c_str() + 101);
        // The next call goes on inside the run.
        ASSERT_EQ(next_token(cursor, out, r.token_class), 0);
        EXPECT_EQ(std::string(out), std::string(1, r.fill));
        ASSERT_EQ(next_token(cursor, out, r.token_class), 0);
        EXPECT_STREQ(out, "end");
    }
}

// Values are kept modulo 65536, so 65537 and 4294967297 both give 1. A bad first character or an
// empty text leaves out at 4242. A bad character further on can leave a partial value: "1 2" fails
// with 2 and "12a" with 0, which is what adding up from the last digit gives.
TEST(ParseDecimal, ValuesWrapAndInvalidTexts) {
    struct {
        const char* text;
        uint16_t result;
        uint16_t value;  // expected out, starting from 4242
    } cases[] = {
        {"007", 0, 7},        {"0", 0, 0},   {"65535", 0, 65535}, {"65536", 0, 0}, {"65537", 0, 1},
        {"4294967297", 0, 1}, {"", 1, 4242}, {"a12", 1, 4242},    {"+1", 1, 4242}, {" 1", 1, 4242},
        {"12a", 1, 0},        {"1 2", 1, 2}, {"\xb9", 1, 4242},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t out = 4242;
        EXPECT_EQ(parse_decimal(c.text, out), c.result);
        EXPECT_EQ(out, c.value);
    }
}

}  // namespace
