// The built program inside a pseudo-terminal: guards against keys that are
// echoed, wait for Enter, or are misread at the Replace question and in the
// line editor, against a report link written through, and against a terminal
// left in single-key mode after the run, after an error exit or after a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "support/program.h"

namespace {

// Wipes a status line in place: return to column one, overwrite with 78 blanks, return again. The
// summary then starts on a clean line.
const std::string kClear = "\r" + std::string(78, ' ') + "\r";
const std::string kQuestion = "File \"ZEMA.REP\" exists.  Replace (Yes/No)? ";

std::string start() { return banner_text() + "\n\n"; }
std::string summary() { return kClear + "ZEMA finished 0 files successfully.\n"; }
// The header contains the start time, which differs from run to run, so only the fixed text before
// it and the closing summary are compared. The report ends without a newline, unlike the screen.
bool is_new_report(const std::string& text) {
    return text.starts_with("ZEMA Report File:  ZEMA started at ") &&
           text.ends_with("\n\nZEMA finished 0 files successfully.");
}

// One row of the key table. The echo is the letter the program should print, and it also decides
// whether the old report should be replaced.
struct AnswerCase {
    const char* what;
    std::vector<std::string> keys;  // sent one after another once the question is shown
    char echo;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

class ReplaceQuestion : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReplaceQuestion, AnswerIsEchoedAndActedOn) {
    const AnswerCase& c = GetParam();
    ScratchDir dir;
    write_file(dir.file("ZEMA.REP"), "old report\n");
    // Only the first key waits for the question. The later ones have an empty text to wait for,
    // because an ignored key prints nothing that could be awaited.
    std::vector<PtyStep> steps{{kQuestion, c.keys.front()}};
    for (size_t i = 1; i < c.keys.size(); ++i) steps.push_back({"", c.keys[i]});
    ProgramRun run = run_in_pty(dir.path, {"*.uue"}, steps, 20);
    EXPECT_EQ(run.exit_code, 0);
    // The whole screen is compared, not searched, so an echo of an ignored key or a repeated
    // question would fail the test. No file matches *.uue, which keeps the rest of the output down
    // to the summary.
    EXPECT_EQ(run.screen, start() + kQuestion + c.echo + "\n" + summary());
    EXPECT_TRUE(run.mode_restored);
    std::string report = read_file(dir.file("ZEMA.REP"));
    if (c.echo == 'Y') {
        EXPECT_TRUE(is_new_report(report)) << report;
    } else {
        EXPECT_EQ(report, "old report\n");
    }
}

// Rows named "Ignored" send keys that must have no effect, followed by a real answer. Escape
// sequences have to be swallowed whole: in "\x1b[15~" neither the ESC nor the bytes after it may
// count as an answer. The letter c is among the ignored keys because this question offers no name
// change.
const AnswerCase kAnswerCases[] = {
    {"UpperY", {"Y"}, 'Y'},
    {"LowerY", {"y"}, 'Y'},
    {"Enter", {"\r"}, 'Y'},
    {"LineFeedIsEnter", {"\n"}, 'Y'},
    {"UpperN", {"N"}, 'N'},
    {"LowerN", {"n"}, 'N'},
    {"EscIgnored", {"\x1b", "n"}, 'N'},
    {"ArrowIgnored", {"\x1b[D", "y"}, 'Y'},
    {"FunctionKeyIgnored", {"\x1b[15~", "\x1bOP", "n"}, 'N'},
    {"AltYIgnored", {"\x1by", "y"}, 'Y'},
    {"OtherLettersIgnored", {"c", "x", " ", "n"}, 'N'},
    {"DeleteIgnored", {"\x7f", "y"}, 'Y'},
};

// GoogleTest accepts only letters, digits and underscores in these names, so a new row's label
// must have no spaces and must be unique.
INSTANTIATE_TEST_SUITE_P(Keys, ReplaceQuestion, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Terminal, BatchModeAnswersNoWithoutWaiting) {
    ScratchDir dir;
    write_file(dir.file("ZEMA.REP"), "old report\n");
    ProgramRun run = run_in_pty(dir.path, {"/b", "*.uue"}, {}, 10);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.screen, start() + kQuestion + "N\n" + summary());
    EXPECT_TRUE(run.mode_restored);
    EXPECT_EQ(read_file(dir.file("ZEMA.REP")), "old report\n");
}

TEST(Terminal, YesRemovesReportLinkAndCreatesNewFile) {
    ScratchDir dir;
    write_file(dir.file("target"), "keep me\n");
    ASSERT_EQ(::symlink("target", dir.file("ZEMA.REP").c_str()), 0);
    ProgramRun run = run_in_pty(dir.path, {"*.uue"}, {{kQuestion, "y"}}, 20);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_file(dir.file("target")), "keep me\n");
    // lstat looks at the link itself, where stat would follow it and report a regular file even if
    // the link were still there.
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("ZEMA.REP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(is_new_report(read_file(dir.file("ZEMA.REP"))));
}

TEST(Terminal, ModeRestoredAfterEveryKindOfEnd) {
    struct EndCase {
        const char* what;
        std::vector<std::string> args;
        bool report_dir;  // a folder named ZEMA.REP, so the report cannot be created
        int exit_code;
    } cases[] = {
        {"normal end", {"*.uue"}, false, 0},
        {"bad command line", {"/x"}, false, 1},
        {"report cannot be created", {"*.uue"}, true, 1},
    };
    // No keys are sent in any case, so each run must end by itself. The mode is checked on the
    // successful path and on both early exits.
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.report_dir) {
            ASSERT_EQ(::mkdir(dir.file("ZEMA.REP").c_str(), 0755), 0);
        }
        ProgramRun run = run_in_pty(dir.path, c.args, {}, 20);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_TRUE(run.mode_restored);
    }
}

TEST(Terminal, SignalWhileQuestionWaitsRestoresModeAndEndsTheProgram) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        ScratchDir dir;
        write_file(dir.file("ZEMA.REP"), "old report\n");
        // The third member of the step sends a signal in place of keys, once the question shows
        // that the program is waiting in single-key mode.
        ProgramRun run = run_in_pty(dir.path, {"*.uue"}, {{kQuestion, "", sig}}, 20);
        // The process must die from the signal itself. Catching it, restoring the terminal and
        // exiting with a code would not pass.
        EXPECT_EQ(run.signal, sig);
        EXPECT_TRUE(run.mode_restored);
        EXPECT_EQ(read_file(dir.file("ZEMA.REP")), "old report\n");
    }
}

TEST(Terminal, CtrlCStillInterrupts) {
    ScratchDir dir;
    write_file(dir.file("ZEMA.REP"), "old report\n");
    // Ctrl-C is sent as a byte, not as a signal. The terminal turns it into SIGINT only while its
    // signal keys are enabled, so single-key mode must leave them on.
    ProgramRun run = run_in_pty(dir.path, {"*.uue"}, {{kQuestion, "\x03"}}, 20);
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_TRUE(run.mode_restored);
}

// A one-part article carrying t.bin ("hello\n").
const std::string kArticle = "Subject: t.bin (1/1)\n\nbegin 644 t.bin\n&:&5L;&\\*\n`\nend\n";
const std::string kChangeQuestion = "File \"t.bin\" exists.  Replace (Yes/No/Change Name)? ";

TEST(LineEditor, NewNameTypedWithBackspaceSpaceAndArrow) {
    ScratchDir dir;
    write_file(dir.file("p.txt"), kArticle);
    write_file(dir.file("t.bin"), "old");
    // Traced through the editor: "nex" loses its x to the backspace, w makes "new", the space and
    // the left arrow are dropped, and ".bin" completes new.bin. On screen the backspace appears as
    // "\b \b", which steps back, blanks the letter and steps back again.
    ProgramRun run =
        run_in_pty(dir.path, {"*.txt", "/n"},
                   {{kChangeQuestion, "c"}, {"Please type in the new name: ", "nex\x7fw \x1b[D.bin\r"}}, 20);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.screen.find(kChangeQuestion + "C\nPlease type in the new name: nex\b \bw.bin\n"), std::string::npos)
        << run.screen;
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 1 files successfully.\n")) << run.screen;
    EXPECT_EQ(read_file(dir.file("new.bin")), "hello\n");
    EXPECT_EQ(read_file(dir.file("t.bin")), "old");
    EXPECT_TRUE(run.mode_restored);
}

TEST(LineEditor, EscKeepsTheNameAndTheQuestionComesAgain) {
    ScratchDir dir;
    write_file(dir.file("p.txt"), kArticle);
    write_file(dir.file("t.bin"), "old");
    // ESC is sent apart from the letters and with nothing behind it, so it cannot be read as the
    // start of an arrow key. It discards "ab" and brings back the question for t.bin, where n then
    // fails the target and gives exit code 2.
    ProgramRun run = run_in_pty(
        dir.path, {"*.txt", "/n", "/c"},
        {{kChangeQuestion, "c"}, {"Please type in the new name: ", "ab"}, {"", "\x1b"}, {kChangeQuestion, "n"}}, 20);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.screen.find(kChangeQuestion + "C\nPlease type in the new name: ab\n" + kChangeQuestion + "N\n"),
              std::string::npos)
        << run.screen;
    EXPECT_NE(run.screen.find("1 error(s) occured.\n"), std::string::npos) << run.screen;
    EXPECT_EQ(read_file(dir.file("t.bin")), "old");
    EXPECT_TRUE(run.mode_restored);
}

}  // namespace
