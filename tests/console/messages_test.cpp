// show_message on the screen and in the report, byte for byte: guards against
// an empty line too many or a line end too few around the status line, a
// report-only message that moves the screen, and report lines joined or split
// where they must not be.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "console/messages.h"
#include "platform/screen.h"
#include "support/program.h"

namespace {

// A carriage return, 78 blanks and another carriage return: the old line is wiped and the cursor
// is back in column one, without a line end.
const std::string kClear = "\r" + std::string(78, ' ') + "\r";

// One call of show_message. The test passes `text` as the argument of "%s", so a percent sign in
// it would be printed as it stands.
struct Call {
    uint16_t start;
    uint16_t ending;
    uint16_t report;
    const char* text;
};

// Calls made in order into one new report, with the whole screen output, the whole report and the
// value of g_last_ending expected after the last call.
struct Sequence {
    const char* what;
    std::vector<Call> calls;
    std::string screen;
    std::string report;
    uint16_t last_ending;
};

// O writes kClear first, even after an ended line. F writes a line end first only if the last
// message left its line open. A writes nothing first. In the report both O and F put a line end
// before their text, and A puts none.
constexpr uint16_t O = START_OVERWRITE, A = START_APPEND, F = START_FRESH;
// LINE adds a line end on the screen; the report gets none, since its next line brings its own.
// ONLY leaves both the screen and g_last_ending as they were.
constexpr uint16_t OPEN = END_OPEN, LINE = END_LINE, ONLY = END_REPORT_ONLY;

// Example, the question below an open status line: O gives kClear and "Decoding", A adds "
// Writing", F finds the line open and writes a line end before "Replace? ", and A with LINE gives
// "N" and a line end. Only the first call has its report flag set, so the report holds
// "\nDecoding" alone.
const Sequence kSequences[] = {
    {"fresh line after open status line",
     {{O, OPEN, 0, "Please wait."}, {F, LINE, 1, "**ERROR** x"}},
     kClear + "Please wait.\n**ERROR** x\n",
     "\n**ERROR** x",
     END_LINE},
    {"two errors in a row leave no empty line",
     {{F, LINE, 1, "e1"}, {F, LINE, 1, "e2"}},
     "e1\ne2\n",
     "\ne1\ne2",
     END_LINE},
    {"overwrite after an ended line blanks the new line",
     {{F, LINE, 0, "e1"}, {O, LINE, 1, "sum"}},
     "e1\n" + kClear + "sum\n",
     "\nsum",
     END_LINE},
    {"status lines replace each other",
     {{O, OPEN, 0, "one"}, {O, OPEN, 1, "two"}, {O, LINE, 1, "three"}},
     kClear + "one" + kClear + "two" + kClear + "three\n",
     "\ntwo\nthree",
     END_LINE},
    {"report-only message leaves the open status line to be closed",
     {{O, OPEN, 0, "status"}, {F, ONLY, 1, "record"}, {F, LINE, 1, "err"}},
     kClear + "status\nerr\n",
     "\nrecord\nerr",
     END_LINE},
    {"report-only message after an ended line",
     {{F, LINE, 0, "e"}, {F, ONLY, 1, "record"}, {F, OPEN, 0, "Q? "}},
     "e\nQ? ",
     "\nrecord",
     END_OPEN},
    {"question answered at once is one line",
     {{F, OPEN, 0, "Replace? "}, {A, LINE, 0, "Y"}},
     "Replace? Y\n",
     "",
     END_LINE},
    {"question below an open status line",
     {{O, OPEN, 1, "Decoding"}, {A, OPEN, 0, "  Writing"}, {F, OPEN, 0, "Replace? "}, {A, LINE, 0, "N"}},
     kClear + "Decoding  Writing\nReplace? N\n",
     "\nDecoding",
     END_LINE},
    {"two-piece line is one report line",
     {{F, OPEN, 1, "**WARNING** changed "},
      {A, LINE, 1, "to \"x\"."},
      {F, OPEN, 1, "  File"},
      {A, LINE, 1, "  -> Copied"}},
     "**WARNING** changed to \"x\".\n  File  -> Copied\n",
     "\n**WARNING** changed to \"x\".\n  File  -> Copied",
     END_LINE},
    {"header is the report's beginning, second line empty, no end",
     {{A, ONLY, 1, "ZEMA Report File:  ZEMA started at Mon Jan 07 09:05:00 1991\n"}, {O, LINE, 1, "done"}},
     kClear + "done\n",
     "ZEMA Report File:  ZEMA started at Mon Jan 07 09:05:00 1991\n\ndone",
     END_LINE},
    {"empty text ends the line after a typed name",
     {{F, OPEN, 0, "Please type in the new name: "}, {A, LINE, 0, ""}},
     "Please type in the new name: \n",
     "",
     END_LINE},
    {"overwrite with empty text writes the clearing string alone", {{O, OPEN, 0, ""}}, kClear, "", END_OPEN},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Sequence& c, std::ostream* os) { *os << c.what; }

// Serves the table's cases and the plain TEST_F tests below. The latter have no parameter, so they
// must not call GetParam.
class ShowMessage : public ::testing::TestWithParam<Sequence> {
protected:
    ScratchDir dir_;
    std::string screen_;
    void SetUp() override {
        g_screen_capture = &screen_;
        // This is global state: an END_OPEN left by an earlier test would put a line end before
        // the first fresh line.
        g_last_ending = END_LINE;
    }
    // The capture points into this fixture, so it must be cleared before screen_ is destroyed.
    void TearDown() override { g_screen_capture = nullptr; }
    // Closes first, since written text need not have reached the file before that. Call it after
    // the last message of the test.
    std::string close_report() {
        stream_close(g_report);
        return read_file(dir_.file("report"));
    }
};

TEST_P(ShowMessage, ScreenReportAndLastEnding) {
    const Sequence& s = GetParam();
    g_report = stream_open(dir_.file("report"), "w");
    ASSERT_TRUE(g_report);
    for (const Call& c : s.calls) EXPECT_EQ(show_message(c.start, c.ending, c.report, "%s", c.text), 0);
    EXPECT_EQ(screen_, s.screen);
    EXPECT_EQ(g_last_ending, s.last_ending);
    EXPECT_EQ(close_report(), s.report);
}

// GoogleTest wants names without blanks or punctuation, so only letters and digits are kept:
// "two-piece line is one report line" becomes "twopiecelineisonereportline". Two descriptions must
// still differ after this, or the names clash.
INSTANTIATE_TEST_SUITE_P(Sequences, ShowMessage, ::testing::ValuesIn(kSequences), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

// Uses no fixture, because SetUp would itself store END_LINE and hide the initial value.
TEST(ShowMessageStart, ScreenStartsAtLineStart) { EXPECT_EQ(g_last_ending, END_LINE); }

TEST_F(ShowMessage, FormatsConversionsAndLongTexts) {
    g_report = stream_open(dir_.file("report"), "w");
    ASSERT_TRUE(g_report);
    show_message(START_OVERWRITE, END_OPEN, 1, "Decoding \"%s\" part %u of %u.", "FOO.ZIP", 2u, 65535u);
    // The report flag is 0, so the "Y" ends the screen line but is absent from the report's line.
    show_message(START_APPEND, END_LINE, 0, "%c", 'Y');
    const std::string long_name(3000, 'n');  // beyond any fixed message buffer
    show_message(START_FRESH, END_LINE, 1, "**ERROR** Cannot open \"%s\" for output!", long_name.c_str());
    EXPECT_EQ(screen_, kClear + "Decoding \"FOO.ZIP\" part 2 of 65535.Y\n**ERROR** Cannot open \"" + long_name +
                           "\" for output!\n");
    EXPECT_EQ(close_report(),
              "\nDecoding \"FOO.ZIP\" part 2 of 65535.\n**ERROR** Cannot open \"" + long_name + "\" for output!");
}

// A text from outside may carry an escape sequence: every control byte but
// TAB, LF and CR is shown as '?', on the screen and in the report, in short
// and in long messages alike.
TEST_F(ShowMessage, ControlBytesFromArgumentsAreShownAsQuestionMarks) {
    // Byte 0 is left out because it would end the C string handed to show_message.
    std::string all;
    for (int c = 1; c < 32; ++c) all += static_cast<char>(c);
    // Of these three only 0x7f turns into '?'; 0x80 and 0xff must pass unchanged.
    all += "\x7f\x80\xff";
    std::string shown;
    for (char c : all) {
        // Where char is signed, 0x80 is negative and would wrongly count as below 32.
        const auto u = static_cast<unsigned char>(c);
        shown += (u < 32 && c != '\t' && c != '\n' && c != '\r') || u == 127 ? '?' : c;
    }
    for (size_t pad : {size_t{0}, size_t{3000}}) {
        SCOPED_TRACE(pad);
        screen_.clear();
        g_report = stream_open(dir_.file("report"), "w");
        ASSERT_TRUE(g_report);
        // Only the escape byte itself is replaced; the "[2J" after it stays as harmless text.
        const std::string name = std::string(pad, 'n') + "x\x1b[2J" + all;
        show_message(START_FRESH, END_LINE, 1, "File \"%s\" part %u.", name.c_str(), 1u);
        const std::string expected = "File \"" + std::string(pad, 'n') + "x?[2J" + shown + "\" part 1.";
        EXPECT_EQ(screen_, expected + "\n");
        EXPECT_EQ(close_report(), "\n" + expected);
        // The next pass opens the same path, and so finds no file there.
        std::filesystem::remove(dir_.file("report"));
    }
}

TEST_F(ShowMessage, WithoutReportOnlyTheScreenIsWritten) {
    ASSERT_FALSE(g_report);
    show_message(START_OVERWRITE, END_OPEN, 0, "status");
    // With no report open this message shows nowhere and leaves g_last_ending at END_OPEN, which
    // is why the error below still starts with a line end.
    show_message(START_FRESH, END_REPORT_ONLY, 1, "record");
    EXPECT_EQ(screen_, kClear + "status");
    EXPECT_EQ(g_last_ending, END_OPEN);
    show_message(START_FRESH, END_LINE, 1, "**ERROR** x");
    EXPECT_EQ(screen_, kClear + "status\n**ERROR** x\n");
}

}  // namespace
