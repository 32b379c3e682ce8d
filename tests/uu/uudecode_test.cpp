// Guards how single lines are told apart at the three levels (length bounds
// at both edges, the character test over all but the last character, the
// "Message" and "BEGIN" exclusions, lines of byte count 0), how characters
// decode, and the 199-character reads, the cut at 101, the NUL byte that ends
// what a line holds, and the 16-bit line number.
#include <memory>
#include <string>
#include <vector>

#include "decode_fixture.h"

namespace {

enum Kind { OTHER, FULL, LAST };
constexpr uint32_t kLevels[3] = {0, OPT_RELAX_FULL, OPT_RELAX_FULL | OPT_RELAX_LAST};
const char* const kLevelNames[3] = {"strict", "/r1", "/r2"};

// A line of `length` characters: `head`, then encoded characters from the
// whole range 32 to 96.
std::string make_line(const std::string& head, size_t length) {
    std::string line = head.substr(0, length);
    for (size_t i = line.size(); i < length; ++i) line += static_cast<char>(32 + (i * 7) % 65);
    return line;
}

class SingleLine : public DecodeTest {
protected:
    struct Outcome {
        uint16_t result;
        DecodeStatus status;
        std::string bytes;
    };

    // Feeds one line to a call that starts right after the begin line.
    Outcome run(const std::string& line, uint32_t options) {
        g_options = options;
        open_output("out" + std::to_string(serial_++) + ".bin");
        DecodeStatus status = DECODE_OPENED;
        uint16_t result = decode(line + "\n", status);
        return {result, status, output()};
    }

    Kind classify(const std::string& line, uint32_t options) {
        Outcome o = run(line, options);
        if (o.result == 0 && o.status == DECODE_IN_BODY && o.bytes.size() == 45) return FULL;
        if (o.result == 0 && o.status == DECODE_LAST_LINE) {
            unsigned char first = static_cast<unsigned char>(line[0]);
            EXPECT_EQ(o.bytes.size(), static_cast<size_t>((first - 32) & 63));
            return LAST;
        }
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.status, DECODE_FAILED);
        return OTHER;
    }

    int serial_ = 0;
};

TEST_F(SingleLine, LengthBoundsAndExclusionsAtEachLevel) {
    struct Case {
        std::string head;
        size_t length;
        Kind kind[3];  // strict, /r1, /r2
    };
    const Case cases[] = {
        // Full data lines: 61 to 62 strict, 58 to 62 relaxed.
        {"M", 57, {OTHER, OTHER, OTHER}},
        {"M", 58, {OTHER, FULL, FULL}},
        {"M", 60, {OTHER, FULL, FULL}},
        {"M", 61, {FULL, FULL, FULL}},
        {"M", 62, {FULL, FULL, FULL}},
        {"M", 63, {OTHER, OTHER, OTHER}},
        // N = 30 (E = 40), a multiple of 3: 41 to 42 strict, 38 to 42 with /r2.
        {">", 37, {OTHER, OTHER, OTHER}},
        {">", 38, {OTHER, OTHER, LAST}},
        {">", 40, {OTHER, OTHER, LAST}},
        {">", 41, {LAST, LAST, LAST}},
        {">", 42, {LAST, LAST, LAST}},
        {">", 43, {OTHER, OTHER, OTHER}},
        // N = 20 (E = 28), not a multiple of 3: 26 to 30 at every level.
        {"4", 25, {OTHER, OTHER, OTHER}},
        {"4", 26, {LAST, LAST, LAST}},
        {"4", 30, {LAST, LAST, LAST}},
        {"4", 31, {OTHER, OTHER, OTHER}},
        // N = 21 (E = 28): 29 to 30 strict, 26 to 30 with /r2.
        {"5", 26, {OTHER, OTHER, LAST}},
        {"5", 28, {OTHER, OTHER, LAST}},
        {"5", 29, {LAST, LAST, LAST}},
        {"5", 30, {LAST, LAST, LAST}},
        {"5", 31, {OTHER, OTHER, OTHER}},
        // N = 1 (E = 4) and N = 63 (E = 84), the extremes.
        {"!", 1, {OTHER, OTHER, OTHER}},
        {"!", 2, {LAST, LAST, LAST}},
        {"!", 6, {LAST, LAST, LAST}},
        {"!", 7, {OTHER, OTHER, OTHER}},
        {"_", 82, {OTHER, OTHER, LAST}},
        {"_", 85, {LAST, LAST, LAST}},
        {"_", 86, {LAST, LAST, LAST}},
        {"_", 87, {OTHER, OTHER, OTHER}},
        // "Message" only bars full data lines; its lower case fails the
        // character test, so only /r2 takes it, as a last data line.
        {"Message", 58, {OTHER, OTHER, LAST}},
        {"Message", 61, {OTHER, OTHER, LAST}},
        {"Message", 62, {OTHER, OTHER, LAST}},
        {"Message", 63, {OTHER, OTHER, OTHER}},
        // "BEGIN" (N = 34, E = 48) is never a last data line; "BEGI!" is.
        {"BEGIN", 48, {OTHER, OTHER, OTHER}},
        {"BEGIN", 50, {OTHER, OTHER, OTHER}},
        {"BEGI!", 48, {LAST, LAST, LAST}},
        // Byte count 0 right after the begin line is an error.
        {"`", 1, {OTHER, OTHER, OTHER}},
        {"", 0, {OTHER, OTHER, OTHER}},
        {" ", 61, {OTHER, OTHER, OTHER}},
        {"\x80", 61, {OTHER, OTHER, OTHER}},  // codes 128 to 255 count 0
    };
    for (const Case& c : cases) {
        std::string line = make_line(c.head, c.length);
        for (int level = 0; level < 3; ++level) {
            SCOPED_TRACE("head \"" + c.head + "\" length " + std::to_string(c.length) + " " + kLevelNames[level]);
            EXPECT_EQ(classify(line, kLevels[level]), c.kind[level]);
            // Judged alone, as a mailbox message's lines are, the line is data just the same.
            g_options = kLevels[level];
            EXPECT_EQ(is_data_line(line), c.kind[level] != OTHER);
        }
    }
}

// A code at index 1 of an otherwise all-zero full line: it is tested, and its
// six-bit value lands in the top of the first byte.
TEST_F(SingleLine, CharacterRangesAndValues) {
    for (int code = 0; code < 256; ++code) {
        // A line end, the text end, and a NUL, which ends the line (see NulEndsTheLine).
        if (code == '\n' || code == 26 || code == 0) continue;
        SCOPED_TRACE(code);
        std::string line = "M" + std::string(60, '`');
        line[1] = static_cast<char>(code);
        bool text = code >= 32 && code <= 96;
        EXPECT_EQ(classify(line, 0), text ? FULL : OTHER);
        unsigned value = code >= 32 && code < 128 ? (code - 32) & 63 : 0;
        Outcome relaxed = run(line, OPT_RELAX_FULL);
        ASSERT_EQ(relaxed.bytes.size(), 45u);
        EXPECT_EQ(static_cast<unsigned char>(relaxed.bytes[0]), (value << 2) & 0xFF);
        EXPECT_EQ(relaxed.bytes.substr(1), std::string(44, '\0'));
        EXPECT_EQ(is_uu_text(line.c_str(), 2), text ? 1 : 0);
    }
    EXPECT_EQ(is_uu_text("\x01", 0), 1);
    EXPECT_EQ(is_uu_text("\x01", -5), 1);
}

// The last character is decoded but never tested; one character beyond the
// last group is neither.
TEST_F(SingleLine, LastCharacterIsNotTested) {
    std::string line = "M" + std::string(60, '`');
    line[60] = 'a';  // value 1, the Z of the last group
    Outcome o = run(line, 0);
    EXPECT_EQ(o.status, DECODE_IN_BODY);
    EXPECT_EQ(o.bytes, std::string(44, '\0') + '\x01');

    line[59] = 'a';  // now a tested character
    EXPECT_EQ(classify(line, 0), OTHER);

    std::string longer = "M" + std::string(60, '`') + "\xC8";
    o = run(longer, 0);
    EXPECT_EQ(o.status, DECODE_IN_BODY);
    EXPECT_EQ(o.bytes, std::string(45, '\0'));
}

// Positions beyond the end of a relaxed short line count as 0.
TEST_F(SingleLine, MissingPositionsDecodeAsZero) {
    Outcome o = run(std::string("M") + std::string(57, '!'), OPT_RELAX_FULL);
    ASSERT_EQ(o.status, DECODE_IN_BODY);
    EXPECT_EQ(o.bytes.substr(0, 3), std::string("\x04\x10\x41"));
    EXPECT_EQ(o.bytes.substr(42), std::string("\x04\x00\x00", 3));

    // N = 4 takes two groups; the second lacks its last three positions.
    o = run("$!!!!!", OPT_RELAX_FULL | OPT_RELAX_LAST);
    ASSERT_EQ(o.status, DECODE_LAST_LINE);
    EXPECT_EQ(o.bytes, std::string("\x04\x10\x41\x04", 4));
}

TEST_F(SingleLine, DecodesLinesOfEveryCount) {
    for (size_t n = 1; n <= 63; ++n) {
        SCOPED_TRACE(n);
        std::string bytes = pattern_bytes(n, static_cast<unsigned>(n));
        Outcome o = run(encode_line(bytes), 0);
        EXPECT_EQ(o.status, n == 45 ? DECODE_IN_BODY : DECODE_LAST_LINE);
        EXPECT_EQ(o.bytes, bytes);
    }
}

using Engine = DecodeTest;

// A physical line of 250 characters is two reads; a full data line after
// text among the data lines shows where the count stands.
TEST_F(Engine, LongLinesCountAsSeveralReads) {
    open_output();
    std::string full = encode_line(pattern_bytes(45, 1));
    DecodeStatus status = DECODE_IN_BODY;
    uint16_t result = decode(std::string(250, 'x') + "\n" + full + "\ntext\n" + full + "\n", status);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(status, DECODE_FAILED);
    EXPECT_EQ(screen, "  Writing \"out.bin\"\n**ERROR** Extraneous uuencode text found at line #5\n");
    EXPECT_EQ(report(), "\n**ERROR** Extraneous uuencode text found at line #5");
}

// A read holds at most 199 characters: a newline behind 199 characters is
// a read of its own, and shifts the line numbers behind it.
TEST_F(Engine, NewlineBeyondTheReadLimitIsALineOfItsOwn) {
    std::string full = encode_line(pattern_bytes(45, 1));
    for (size_t width : {198u, 199u}) {
        SCOPED_TRACE(width);
        open_output("out" + std::to_string(width));
        DecodeStatus status = DECODE_IN_BODY;
        uint16_t expected = width == 198 ? 3 : 4;
        EXPECT_EQ(decode(full + "\n" + std::string(width, 'x') + "\n" + full + "\n", status), expected);
        EXPECT_EQ(status, DECODE_FAILED);
        output();
    }
}

// Line 65536 of one input is number 0: the status tells the failure.
TEST_F(Engine, LineNumberWrapsAt65536) {
    open_output();
    std::string text;
    for (int i = 0; i < 65533; ++i) text += "x\n";
    text += encode_line(pattern_bytes(45, 1)) + "\n";  // 65534
    text += encode_line("a") + "\n";                   // 65535, the last data line
    text += "garbage\n";                               // 65536
    DecodeStatus status = DECODE_IN_BODY;
    EXPECT_EQ(decode(text, status), 0);
    EXPECT_EQ(status, DECODE_FAILED);
    EXPECT_EQ(report(), "\n**ERROR** Error at line #0");
}

// CR LF line ends are read as LF; a lone CR is a character of the line.
TEST_F(Engine, CrLfLinesDecode) {
    open_output();
    std::string bytes = pattern_bytes(50, 3);
    DecodeStatus status = DECODE_OPENED;
    std::string text = encode_line(bytes.substr(0, 45)) + "\r\n" + encode_line(bytes.substr(45)) + "\r\n`\r\nend\r\n";
    EXPECT_EQ(decode(text, status), 0);
    EXPECT_EQ(status, DECODE_DONE);
    EXPECT_EQ(output(), bytes);
}

// In a long run of full lines, longer than the output's buffer holds, a line
// that differs in one place is taken as it would be alone: every character
// but the last is tested, the last decodes whatever it is, and a CR before
// the LF or a character beyond the last group changes nothing. The line
// changed is the first, the last that the output's buffer of 4,096 bytes
// holds and the one after it (which flushes it), one across the end of the
// input's first read, and one in the middle.
TEST_F(Engine, OneLineChangedInALongRunOfFullLines) {
    constexpr size_t kLines = 1000;
    std::vector<std::string> lines;
    std::string bytes;
    for (unsigned i = 0; i < kLines; ++i) {
        const std::string b = pattern_bytes(45, i);
        bytes += b;
        lines.push_back(encode_line(b) + "\n");
    }
    auto out_buffer = std::make_unique<char[]>(4096);
    int serial = 0;
    for (size_t changed_at : {0u, 89u, 90u, 264u, 600u}) {
        SCOPED_TRACE(testing::Message() << "line " << changed_at);
        auto run_with = [&](const std::string& changed, uint16_t result, const std::string& expected) {
            std::string text;
            for (size_t i = 0; i < kLines; ++i) text += i == changed_at ? changed : lines[i];
            open_output("run" + std::to_string(serial++) + ".bin");
            stream_set_buffer(*g_out, out_buffer.get(), 4096);
            DecodeStatus status = DECODE_IN_BODY;
            EXPECT_EQ(decode(text, status), result);
            EXPECT_EQ(status, result == 0 ? DECODE_IN_BODY : DECODE_FAILED);
            EXPECT_TRUE(output() == expected);
        };
        for (size_t at = 1; at <= 60; ++at) {
            for (int code : {31, 97, 127, 0x9F}) {
                SCOPED_TRACE(testing::Message() << "character " << code << " at " << at);
                std::string changed = lines[changed_at];
                changed[at] = static_cast<char>(code);
                if (at < 60 && changed_at == 0) {
                    // Text before any data line is passed over.
                    run_with(changed, 0, bytes.substr(45));
                } else if (at < 60) {
                    // Text after the run: the next full line is extraneous.
                    run_with(changed, static_cast<uint16_t>(changed_at + 2), bytes.substr(0, changed_at * 45));
                } else {
                    std::string expected = bytes;
                    char& last = expected[changed_at * 45 + 44];
                    const unsigned value = code >= 32 && code < 128 ? (code - 32) & 63 : 0;
                    last = static_cast<char>((static_cast<unsigned char>(last) & 0xC0) | value);
                    run_with(changed, 0, expected);
                }
            }
        }
        std::string crlf = lines[changed_at];
        crlf.insert(61, "\r");
        run_with(crlf, 0, bytes);
        std::string beyond = lines[changed_at];
        beyond.insert(61, "x");
        run_with(beyond, 0, bytes);
    }
}

// An output buffer of any size from one line's room up takes a run of full
// lines whole, without a byte beyond its end (the sanitizer build sees one).
TEST_F(Engine, FullLinesIntoOutputBuffersOfEverySize) {
    std::string text;
    std::string bytes;
    for (unsigned i = 0; i < 20; ++i) {
        const std::string b = pattern_bytes(45, i);
        bytes += b;
        text += encode_line(b) + "\n";
    }
    for (size_t size = 49; size <= 49 + 3 * 45; ++size) {
        SCOPED_TRACE(size);
        auto out_buffer = std::make_unique<char[]>(size);
        open_output("size" + std::to_string(size) + ".bin");
        stream_set_buffer(*g_out, out_buffer.get(), size);
        DecodeStatus status = DECODE_IN_BODY;
        EXPECT_EQ(decode(text, status), 0);
        EXPECT_TRUE(output() == bytes);
    }
}

// A line is what stands before its first NUL byte, for every test; the read
// itself is not split by it, so the line numbers stay.
TEST_F(Engine, NulEndsTheLine) {
    using namespace std::string_literals;
    const std::string full = encode_line(pattern_bytes(45, 1));
    std::string cut = full;
    cut[1] = '\0';  // 61 bytes on disk, a line of length 1
    struct Case {
        const char* what;
        DecodeStatus start;
        std::string text;
        uint32_t options;
        uint16_t result;
        DecodeStatus status;
        std::string message;
    } cases[] = {
        {"end<NUL>junk is the end line", DECODE_IN_BODY, full + "\n" + encode_line("ab") + "\nend\0junk\n", 0, 0,
         DECODE_DONE, ""},
        {"M<NUL> amid full lines is other text", DECODE_IN_BODY, full + "\n" + cut + "\n" + full + "\n", 0, 3,
         DECODE_FAILED, "**ERROR** Extraneous uuencode text found at line #3"},
        {"... at /r1 too", DECODE_IN_BODY, full + "\n" + cut + "\n" + full + "\n", OPT_RELAX_FULL, 3, DECODE_FAILED,
         "**ERROR** Extraneous uuencode text found at line #3"},
        {"... and at /r2", DECODE_IN_BODY, full + "\n" + cut + "\n" + full + "\n", OPT_RELAX_FULL | OPT_RELAX_LAST, 3,
         DECODE_FAILED, "**ERROR** Extraneous uuencode text found at line #3"},
        {"M<NUL> as the first data line", DECODE_OPENED, cut + "\n" + full + "\n", 0, 1, DECODE_FAILED,
         "**ERROR** Error at line #1"},
        {"a NUL does not split a read", DECODE_IN_BODY,
         full + "\n" + std::string(100, 'x') + "\0"s + std::string(150, 'y') + "\n" + full + "\n", 0, 4, DECODE_FAILED,
         "**ERROR** Extraneous uuencode text found at line #4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen.clear();
        g_options = c.options;
        open_output("out.bin");
        DecodeStatus status = c.start;
        EXPECT_EQ(decode(c.text, status), c.result);
        EXPECT_EQ(status, c.status);
        if (!c.message.empty()) {
            EXPECT_NE(screen.find(c.message + "\n"), std::string::npos) << screen;
        }
        output();
        std::filesystem::remove("out.bin");
    }
}

// A full data line with a NUL after its 61st character is the full data line
// that stands before the NUL: decoded, and the next line judged as after any
// full line, wherever it stands and at every level.
TEST_F(Engine, NulAfterAFullLineKeepsItFull) {
    using namespace std::string_literals;
    const std::string data = pattern_bytes(45 * 3 + 20, 3);
    std::vector<std::string> lines;
    for (size_t at = 0; at < data.size(); at += 45) lines.push_back(encode_line(data.substr(at, 45)));
    const std::string endings[] = {"\0"s, "\0 and some text"s, "\0\0\0"s, "x\0"s, "`\0tail"s};
    for (uint32_t options : {0u, OPT_RELAX_FULL, OPT_RELAX_FULL | OPT_RELAX_LAST}) {
        for (size_t which : {0, 1, 2}) {
            for (const std::string& ending : endings) {
                SCOPED_TRACE("options " + std::to_string(options) + ", line " + std::to_string(which + 1) +
                             ", ending of " + std::to_string(ending.size()));
                std::string text = "begin 644 out.bin\n";
                for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i == which ? ending : "") + "\n";
                text += "`\nend\n";
                screen.clear();
                g_options = options;
                DecodeStatus status = DECODE_SEEK_BEGIN;
                EXPECT_EQ(decode(text, status), 0);
                EXPECT_EQ(status, DECODE_DONE);
                EXPECT_EQ(screen.find("**ERROR**"), std::string::npos) << screen;
                EXPECT_EQ(output(), data);
                std::filesystem::remove("out.bin");
            }
        }
    }
}

// Where a relaxed level takes a line shortened by a NUL, the positions from
// the NUL on lie beyond the line's end and count as blanks; a NUL as a full
// line's 61st character, which is never tested, makes it a line of 60.
TEST_F(SingleLine, NulShortensTheLineItEnds) {
    std::string line = "M" + std::string(60, '!');
    line[59] = '\0';  // a line of 59: /r1 takes it, its last two positions blank
    Outcome o = run(line, OPT_RELAX_FULL);
    ASSERT_EQ(o.status, DECODE_IN_BODY);
    std::string ones = run("M" + std::string(60, '!'), OPT_RELAX_FULL).bytes;
    EXPECT_EQ(o.bytes.substr(0, 42), ones.substr(0, 42));
    EXPECT_EQ(o.bytes.substr(42), std::string("\x04\x10\x00", 3));

    line = "M" + std::string(60, '!');
    line[60] = '\0';
    EXPECT_EQ(classify(line, 0), OTHER);  // 60 characters are too few when strict
    o = run(line, OPT_RELAX_FULL);
    ASSERT_EQ(o.status, DECODE_IN_BODY);
    EXPECT_EQ(o.bytes.substr(42), std::string("\x04\x10\x40", 3));
}

}  // namespace
