// open_guarded against a scripted keyboard: guards against a file replaced
// without the question, a question for a read, a wrong decline result, a link
// or a file written through instead of created new, and a change of name
// that is lost, shown wrongly or not asked about again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "console/messages.h"
#include "console/open_guarded.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "run/options.h"
#include "support/program.h"

namespace {

// Scripted keys go in, open_guarded runs, and the tests compare its result, the stream slot, the
// captured screen text and the files on disk. The fixture points the program's global screen,
// report and options at objects of its own, so every test starts from the same state. A key script
// or a batch flag has to be set before the call, and the slot has to be closed before the written
// file is read back. Tests without a change-name string expect the short question, the others the
// one that offers a new name.
constexpr uint16_t kEnter = 13, kEsc = 27;

// Each char becomes one key code, so "c\r" gives 99 and 13. Keep the scripts to ASCII: where char
// is signed, a byte from 0x80 up would widen to 0xFF80 and above.
std::vector<uint16_t> keys(std::string_view text) { return std::vector<uint16_t>(text.begin(), text.end()); }

class OpenGuarded : public ::testing::Test {
protected:
    ScratchDir dir_;
    // A folder apart from dir_, so the open report cannot collide with the files a test creates or
    // names there, ZEMA.REP among them.
    ScratchDir report_dir_;
    std::string screen_;
    StreamSlot slot_;

    // These globals outlive a test. A batch flag left set would answer No for the next test, and a
    // g_last_ending of END_OPEN would put an extra line end before its first fresh message.
    void SetUp() override {
        g_screen_capture = &screen_;
        g_options = 0;
        g_last_ending = END_LINE;
        g_report = stream_open(report_dir_.file("report"), "w");
        ASSERT_TRUE(g_report);
    }
    // A test may already have closed the slot, and report() the report, so closing a second time
    // has to do no harm.
    void TearDown() override {
        g_screen_capture = nullptr;
        stream_close(slot_);
        stream_close(g_report);
    }
    // Closes the report first so that buffered text is in the file when it is read. Messages shown
    // afterwards no longer reach it, so call this last.
    std::string report() {
        stream_close(g_report);
        return read_file(report_dir_.file("report"));
    }
    // Writes `text` through the open slot and closes it.
    void write_and_close(std::string_view text) {
        // A failed ASSERT returns from this helper only; the calling test goes on to its own
        // comparisons.
        ASSERT_TRUE(slot_);
        EXPECT_TRUE(stream_write(*slot_, text));
        EXPECT_EQ(stream_close(slot_), 0);
    }
    // Ends without a line end because the echoed answer follows on the same line: the full line
    // for a declined file "a" is `File "a" exists.  Replace (Yes/No)? N`.
    static std::string question(const std::string& path, bool change_name) {
        return "File \"" + path + "\" exists.  Replace (Yes/No" + (change_name ? "/Change Name" : "") + ")? ";
    }
};

TEST_F(OpenGuarded, ReadModesNeverAsk) {
    std::string path = dir_.file("in.txt");
    write_file(path, "data\n");
    for (const char* mode : {"r", "rt"}) {
        keyboard_use_script(keys("y"));
        EXPECT_EQ(open_guarded(path, mode, slot_, 1, nullptr), 0);
        EXPECT_TRUE(slot_);
        EXPECT_EQ(stream_close(slot_), 0);
        // The scripted key must still be there; a read that asked and got its answer would have
        // used it up.
        EXPECT_TRUE(keyboard_key_waiting());
    }
    EXPECT_EQ(screen_, "");
    EXPECT_EQ(read_file(path), "data\n");
}

TEST_F(OpenGuarded, FailedReadIsReportedAsInput) {
    // A plain open of a folder for reading succeeds on Linux, so the second path checks that a
    // folder is refused all the same. Unlike a failed output, a failed input shows no second line
    // with the reason.
    for (const std::string& path : {dir_.file("missing.txt"), dir_.path}) {
        screen_.clear();
        EXPECT_EQ(open_guarded(path, "rt", slot_, 1, nullptr), 1);
        EXPECT_FALSE(slot_);
        EXPECT_EQ(screen_, "**ERROR** Cannot open \"" + path + "\" for input!\n");
    }
    EXPECT_EQ(report(), "\n**ERROR** Cannot open \"" + dir_.file("missing.txt") +
                            "\" for input!\n**ERROR** Cannot open \"" + dir_.path + "\" for input!");
}

TEST_F(OpenGuarded, NewFileIsCreatedWithoutQuestion) {
    std::string path = dir_.file("out.bin");
    EXPECT_EQ(open_guarded(path, "wb", slot_, 1, nullptr), 0);
    write_and_close("new");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(screen_, "");
}

// `decline_result` is passed in and `result` is expected back. `echo` is the answer shown after
// the question, and it also tells the test whether the file must have been replaced.
struct ReplaceCase {
    const char* what;
    std::vector<uint16_t> script;
    bool batch;
    uint16_t decline_result;
    uint16_t result;
    char echo;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.what; }

class ReplaceAnswer : public OpenGuarded, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceAnswer, ExistingFileIsReplacedOnlyOnYes) {
    const ReplaceCase& c = GetParam();
    std::string path = dir_.file("ZEMA.REP");
    write_file(path, "old");
    keyboard_use_script(c.script);
    if (c.batch) g_options |= OPT_BATCH;
    EXPECT_EQ(open_guarded(path, "w", slot_, c.decline_result, nullptr), c.result);
    EXPECT_EQ(screen_, question(path, false) + c.echo + "\n");
    if (c.echo == 'Y') {
        write_and_close("new");
        EXPECT_EQ(read_file(path), "new");
    } else {
        EXPECT_FALSE(slot_);
        EXPECT_EQ(read_file(path), "old");
    }
    EXPECT_EQ(report(), "");  // questions never reach the report
}

// With a decline result of 0, No returns the same value as success, so only the empty slot tells
// the two apart. Esc is written in octal because a hex escape would take the following "c" as one
// more digit. In that case Esc, c and x are passed over until y answers.
const ReplaceCase kReplaceCases[] = {
    {"Yes", keys("y"), false, 1, 0, 'Y'},
    {"Enter", {kEnter}, false, 1, 0, 'Y'},
    {"NoDeclineResultOne", keys("n"), false, 1, 1, 'N'},
    {"NoDeclineResultZero", keys("N"), false, 0, 0, 'N'},
    {"NoDeclineResultTwo", keys("n"), false, 2, 2, 'N'},
    {"EscAndChangeNameIgnored", keys("\033cxy"), false, 1, 0, 'Y'},
    {"BatchAnswersNo", keys("y"), true, 1, 1, 'N'},
    {"NoKeyboardAnswersNo", {}, false, 0, 0, 'N'},
};

INSTANTIATE_TEST_SUITE_P(Keys, ReplaceAnswer, ::testing::ValuesIn(kReplaceCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(OpenGuarded, ChangeNameToFreeName) {
    std::string path = dir_.file("foo.zip");
    std::string fresh = dir_.file("bar.zip");
    write_file(path, "old");
    // Both arguments refer to one string, so storing the new name also changes the path being
    // opened.
    std::string name = path;  // the caller's path buffer is also its change-name buffer
    keyboard_use_script(keys("c" + fresh + "\r"));
    EXPECT_EQ(open_guarded(name, "wb", slot_, 1, &name), 0);
    EXPECT_EQ(name, fresh);
    EXPECT_EQ(screen_, question(path, true) + "C\nPlease type in the new name: " + fresh + "\n");
    write_and_close("new");
    EXPECT_EQ(read_file(fresh), "new");
    EXPECT_EQ(read_file(path), "old");
}

TEST_F(OpenGuarded, ChangeNameToExistingFileAsksAgainWithNewName) {
    std::string path = dir_.file("foo.zip");
    std::string other = dir_.file("bar.zip");
    write_file(path, "old");
    write_file(other, "other");
    std::string name;
    // The final y answers the second question, which is about the new name: a typed name gets the
    // same check as the first one.
    keyboard_use_script(keys("c" + other + "\ry"));
    EXPECT_EQ(open_guarded(path, "wb", slot_, 1, &name), 0);
    EXPECT_EQ(name, other);
    EXPECT_EQ(screen_,
              question(path, true) + "C\nPlease type in the new name: " + other + "\n" + question(other, true) + "Y\n");
    write_and_close("new");
    EXPECT_EQ(read_file(other), "new");
    EXPECT_EQ(read_file(path), "old");
}

TEST_F(OpenGuarded, EscAtNewNameKeepsOldNameAndAsksOnNewLine) {
    std::string path = dir_.file("foo.zip");
    write_file(path, "old");
    std::string name = "untouched";
    // Esc drops the typed "ab" but leaves it on the screen and ends the line. The name is stored
    // on Enter only, so "untouched" survives and the question returns for the old path.
    keyboard_use_script(keys("cab\x1bn"));
    EXPECT_EQ(open_guarded(path, "wb", slot_, 1, &name), 1);
    EXPECT_EQ(name, "untouched");
    EXPECT_FALSE(slot_);
    EXPECT_EQ(screen_, question(path, true) + "C\nPlease type in the new name: ab\n" + question(path, true) + "N\n");
    EXPECT_EQ(read_file(path), "old");
}

TEST_F(OpenGuarded, EmptyNewNameFailsAsOutput) {
    std::string path = dir_.file("foo.zip");
    write_file(path, "old");
    std::string name = path;
    // Enter at once counts as a name, an empty one. It replaces the caller's string and then fails
    // to open, so the caller is left with "" and not the old path.
    keyboard_use_script(std::vector<uint16_t>{'c', kEnter});
    EXPECT_EQ(open_guarded(name, "wb", slot_, 1, &name), 1);
    EXPECT_EQ(name, "");
    EXPECT_FALSE(slot_);
    EXPECT_EQ(screen_, question(path, true) +
                           "C\nPlease type in the new name: \n**ERROR** Cannot open \"\" for output!\n"
                           "  No such file or directory.\n");
    EXPECT_EQ(report(), "\n**ERROR** Cannot open \"\" for output!\n  No such file or directory.");
    EXPECT_EQ(read_file(path), "old");
}

TEST_F(OpenGuarded, BatchOffersChangeNameAndAnswersNo) {
    std::string path = dir_.file("foo.zip");
    write_file(path, "old");
    std::string name;
    g_options |= OPT_BATCH;
    // No key script is needed, since batch mode answers by itself; the question still offers the
    // change of name because a string was passed.
    EXPECT_EQ(open_guarded(path, "wb", slot_, 1, &name), 1);
    EXPECT_EQ(screen_, question(path, true) + "N\n");
}

TEST_F(OpenGuarded, YesOnLinkRemovesLinkNotTarget) {
    std::string target = dir_.file("target");
    std::string link = dir_.file("ZEMA.REP");
    write_file(target, "keep me");
    // The link's target is relative and resolves against the folder that holds the link.
    ASSERT_EQ(::symlink("target", link.c_str()), 0);
    keyboard_use_script(keys("y"));
    EXPECT_EQ(open_guarded(link, "w", slot_, 0, nullptr), 0);
    write_and_close("new");
    EXPECT_EQ(read_file(target), "keep me");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and find a regular file even if the
    // link were still there.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(link), "new");
}

// None of these paths leads to a question, not even the dangling link and the folder, whose names
// are taken. The create then fails and its reason goes on the second line.
TEST_F(OpenGuarded, WhatCannotBeCreatedIsReportedAsOutput) {
    struct {
        const char* what;
        const char* name;
        void (*make)(const std::string& path);
        const char* reason;  // of the open that failed
    } cases[] = {
        {"dangling link", "dangling", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); },
         "File exists"},
        {"folder", "folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }, "File exists"},
        {"missing folder", "no/such/file", [](const std::string&) {}, "No such file or directory"},
        {"under a file", "plain/file", [](const std::string& p) { write_file(p.substr(0, p.rfind('/')), ""); },
         "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir_.file(c.name);
        c.make(path);
        screen_.clear();
        keyboard_use_script(keys("y"));
        // The decline result is 0 here, so a 1 can come only from the failed open and not from an
        // answered No.
        EXPECT_EQ(open_guarded(path, "w", slot_, 0, nullptr), 1);
        EXPECT_FALSE(slot_);
        EXPECT_EQ(screen_, "**ERROR** Cannot open \"" + path + "\" for output!\n  " + c.reason + ".\n");
    }
    // Creating through the dangling link would have made this file.
    EXPECT_FALSE(file_exists_at(dir_.file("nowhere")));
}

TEST_F(OpenGuarded, FailedDeleteAsksAgain) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may delete from a read-only folder";
    std::string sub = dir_.file("ro");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    std::string path = sub + "/file";
    write_file(path, "old");
    // Deleting a file needs write permission on its folder, not on the file, so this makes the
    // delete after Yes fail.
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    keyboard_use_script(keys("yn"));
    EXPECT_EQ(open_guarded(path, "w", slot_, 1, nullptr), 1);
    // The Y is echoed, no error line follows, and the question comes again; the n then ends the
    // loop with the decline result.
    EXPECT_EQ(screen_, question(path, false) + "Y\n" + question(path, false) + "N\n");
    EXPECT_EQ(read_file(path), "old");
}

}  // namespace
