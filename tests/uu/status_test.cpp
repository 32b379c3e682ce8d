// Guards the status carried from part to part: what each starting status
// lets through on the first lines of a part, the phases within one call,
// splits right after the begin line or the last data line, and the exact
// message and line number of every failure.
#include <string>
#include <vector>

#include "decode_fixture.h"

namespace {

const std::string kHeaders = "From: someone\nSubject: out.bin (2/3)\n\nsome text\n";

// The data lines for `bytes`, one per line end.
std::string data_lines(const std::string& bytes) {
    std::string text;
    // The last substr takes only what is left: 100 bytes give lines of 45, 45 and 10 bytes, and no
    // bytes give no line.
    for (size_t i = 0; i < bytes.size(); i += 45) text += encode_line(bytes.substr(i, 45)) + "\n";
    return text;
}

class Status : public DecodeTest {
protected:
    // Must stay declared before the three lines below, since members are initialized in the order
    // of their declaration and those are cut from it.
    const std::string bytes = pattern_bytes(100, 5);  // two full lines and one of 10
    const std::string full1 = encode_line(bytes.substr(0, 45)) + "\n";
    const std::string full2 = encode_line(bytes.substr(45, 45)) + "\n";
    const std::string last = encode_line(bytes.substr(90)) + "\n";
};

TEST_F(Status, SeekBeginPassesOverEverythingBeforeTheBeginLine) {
    DecodeStatus status = DECODE_SEEK_BEGIN;
    // The decoys differ from a begin line in case or lack the space after the word. The full line
    // and the "`" ahead of the real begin line must add nothing, which the exact comparison of the
    // output shows.
    std::string part = kHeaders + "end\nBEGIN 644 no1\nBegin 644 no2\nbegin644 no3\n" + full1 + "`\n" +
                       "begin 644 out.bin\n" + full1 + full2 + last + "`\nend\n";
    EXPECT_EQ(decode(part, status), 0);
    EXPECT_EQ(status, DECODE_DONE);
    EXPECT_EQ(output(), bytes);
    EXPECT_EQ(screen, "  Writing \"out.bin\"");
    EXPECT_EQ(report(), "\n  Begin of file \"out.bin\".\n  End   of file \"out.bin\".");
    EXPECT_FALSE(file_exists_at("no1") || file_exists_at("no2") || file_exists_at("no3"));
}

TEST_F(Status, BeginLineInALaterPart) {
    DecodeStatus status = DECODE_SEEK_BEGIN;
    // Neither data nor an end line counts before a begin line, yet the part is no failure: it
    // returns 0 and leaves the status for the next part to start from.
    EXPECT_EQ(decode(kHeaders + full1 + "end\n", status), 0);
    EXPECT_EQ(status, DECODE_SEEK_BEGIN);
    EXPECT_EQ(screen, "");
    // The end line may follow the last data line directly, without a "`" between.
    EXPECT_EQ(decode(kHeaders + "begin 600 out.bin\n" + data_lines(bytes) + "end\n", status), 0);
    EXPECT_EQ(status, DECODE_DONE);
    EXPECT_EQ(output(), bytes);
}

TEST_F(Status, AfterTheBeginLineTheCallGoesOnAsOpened) {
    DecodeStatus status = DECODE_SEEK_BEGIN;
    EXPECT_EQ(decode(kHeaders + "begin 644 out.bin\n`\nend\n", status), 6);
    EXPECT_EQ(status, DECODE_FAILED);
    EXPECT_EQ(screen, "  Writing \"out.bin\"\n**ERROR** Error at line #6\n");
    EXPECT_EQ(report(), "\n  Begin of file \"out.bin\".\n**ERROR** Error at line #6");
}

// A target split directly after its begin line.
TEST_F(Status, OpenedWantsADataLineOrTheEndLineFirst) {
    struct Case {
        std::string part;
        uint16_t result;
        DecodeStatus status;
        std::string bytes;
    };
    const Case cases[] = {
        {full1 + full2 + last + "end\n", 0, DECODE_DONE, bytes},
        {last + "`\nend\n", 0, DECODE_DONE, bytes.substr(90)},
        {"end\n", 0, DECODE_DONE, ""},
        {kHeaders + full1, 1, DECODE_FAILED, ""},
        {"`\n" + full1, 1, DECODE_FAILED, ""},
        {"\n" + full1, 1, DECODE_FAILED, ""},
        {"end \n", 1, DECODE_FAILED, ""},
        {"END\n", 1, DECODE_FAILED, ""},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part.substr(0, 20));
        screen.clear();
        // The screen text is compared whole, so what the case before left in it and in this global
        // must not carry over.
        g_last_ending = END_LINE;
        open_output("out" + std::to_string(serial++));
        DecodeStatus status = DECODE_OPENED;
        EXPECT_EQ(decode(c.part, status), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(output(), c.bytes);
        std::string writing = "  Writing \"" + g_target_path + "\"";
        // The file is announced even when the very first line fails, and the error then starts on
        // a new line.
        EXPECT_EQ(screen, c.result == 0 ? writing : writing + "\n**ERROR** Error at line #1\n");
    }
}

TEST_F(Status, InBodyPassesOverTheTopOfEveryLaterPart) {
    open_output();
    DecodeStatus status = DECODE_IN_BODY;
    // The empty line between the full lines does not end the run, and the signature is harmless
    // because no full line comes after it in this part. The next call starts afresh, so its data
    // is accepted again.
    EXPECT_EQ(decode(kHeaders + full1 + "\n" + full2 + "-- \nsignature\n", status), 0);
    EXPECT_EQ(status, DECODE_IN_BODY);
    EXPECT_EQ(decode(kHeaders + "`\n" + last + "`\n\nend\n", status), 0);
    EXPECT_EQ(status, DECODE_DONE);
    EXPECT_EQ(output(), bytes);
    // Each call that goes on with the body announces the file anew, hence twice for two parts.
    EXPECT_EQ(screen, "  Writing \"out.bin\"  Writing \"out.bin\"");
    EXPECT_EQ(report(), "\n  End   of file \"out.bin\".");
}

// A target split directly after its last data line.
TEST_F(Status, LastLineWantsTheEndLineFirst) {
    struct Case {
        std::string part;
        uint16_t result;
    };
    // A "`" is refused here although it may stand between the last data line and "end" within one
    // call. A second short line fails as well.
    const Case cases[] = {{"end\n", 0}, {"`\nend\n", 1}, {kHeaders + "end\n", 1}, {"\nend\n", 1}, {last, 1}};
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part.substr(0, 20));
        screen.clear();
        open_output("out" + std::to_string(serial++));
        DecodeStatus status = DECODE_LAST_LINE;
        EXPECT_EQ(decode(c.part, status), c.result);
        EXPECT_EQ(status, c.result == 0 ? DECODE_DONE : DECODE_FAILED);
        EXPECT_EQ(screen, c.result == 0 ? "" : "**ERROR** Error at line #1\n");
        output();
    }
}

TEST_F(Status, DonePassesOverEveryLineAndShowsTheEndAgain) {
    open_output();
    DecodeStatus status = DECODE_DONE;
    EXPECT_EQ(decode(kHeaders + "begin 644 other\n" + full1 + last + "garbage\n", status), 0);
    EXPECT_EQ(status, DECODE_DONE);
    // Two end lines in one call add a single line to the report, as the last check of this test
    // shows.
    EXPECT_EQ(decode(full1 + "end\nend\n", status), 0);
    EXPECT_EQ(status, DECODE_DONE);
    EXPECT_EQ(output(), "");
    EXPECT_FALSE(file_exists_at("other"));
    EXPECT_EQ(screen, "");
    EXPECT_EQ(report(), "\n  End   of file \"out.bin\".");
}

// Within one call: what may follow full lines, the last line and other text.
TEST_F(Status, PhasesWithinOneCall) {
    // Still begins with the count for 45 bytes, but 60 characters are one too few for a strict
    // full line, so it counts as text unless /r1 is set.
    std::string short60 = full2.substr(0, 60) + "\n";  // one character lost
    struct Case {
        const char* what;
        std::string part;
        uint32_t options;
        uint16_t result;
        DecodeStatus status;
        const char* message;
    };
    const Case cases[] = {
        {"N = 0 among full lines", full1 + "`\n\n" + full2 + last + "`\n \nend\n", 0, 0, DECODE_DONE, ""},
        {"text after the last line", full1 + last + "`\ntext\nend\n", 0, 4, DECODE_FAILED,
         "**ERROR** Error at line #4"},
        {"full line after the last line", full1 + last + full2, 0, 3, DECODE_FAILED, "**ERROR** Error at line #3"},
        {"short line taken as the last", full1 + encode_line("abc") + "\n" + full2, 0, 3, DECODE_FAILED,
         "**ERROR** Error at line #3"},
        {"full line after text", full1 + "text\n`\n" + full2, 0, 4, DECODE_FAILED,
         "**ERROR** Extraneous uuencode text found at line #4"},
        {"short lines after text pass", full1 + "text\n" + last + "end\n", 0, 0, DECODE_DONE, ""},
        {"lost character, strict", full1 + short60 + full1, 0, 3, DECODE_FAILED,
         "**ERROR** Extraneous uuencode text found at line #3"},
        {"lost character, /r1", full1 + short60 + last + "end\n", OPT_RELAX_FULL, 0, DECODE_DONE, ""},
        {"a second begin line", full1 + "begin 644 again\n" + full2, 0, 3, DECODE_FAILED,
         "**ERROR** Extraneous uuencode text found at line #3"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen.clear();
        g_last_ending = END_LINE;
        g_options = c.options;
        open_output("out" + std::to_string(serial++));
        DecodeStatus status = DECODE_IN_BODY;
        EXPECT_EQ(decode(c.part, status), c.result);
        EXPECT_EQ(status, c.status);
        std::string writing = "  Writing \"" + g_target_path + "\"";
        EXPECT_EQ(screen, *c.message ? writing + "\n" + c.message + "\n" : writing);
        output();
    }
    // The second begin line was taken as text, so it opened no file.
    EXPECT_FALSE(file_exists_at("again"));
}

// With /r1 the line that lost a character is decoded, the lost position as 0.
TEST_F(Status, RelaxedLineKeepsItsPlace) {
    g_options = OPT_RELAX_FULL;
    open_output();
    DecodeStatus status = DECODE_OPENED;
    // Keeps the count character and 59 of the 60 encoded ones, so only the last six-bit value is
    // missing.
    std::string line = encode_line(bytes.substr(45, 45)).substr(0, 60);
    EXPECT_EQ(decode(full1 + line + "\n" + last + "end\n", status), 0);
    std::string expected = bytes;
    // The shortened line holds bytes 45 to 89, and its last value supplies the low six bits of
    // byte 89. Masking with ~63 clears just those and keeps the top two, which come from the value
    // before.
    expected[89] = static_cast<char>(expected[89] & ~63);  // its last value was lost
    EXPECT_EQ(output(), expected);
}

}  // namespace
