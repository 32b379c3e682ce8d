// Switches, the sorting of plain arguments and the header's time text: guards
// against wrong option bits, a switch left among the plain arguments or a
// path taken for a switch, shell-expanded names sorted wrongly, and a time
// text that is not zero-padded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "binhex/format.h"
#include "mime/format.h"
#include "run/options.h"
#include "run/run_frame.h"
#include "support/program.h"
#include "uu/format.h"
#include "yenc/format.h"

namespace {

// One command line with the outcome parse_options must give. In a row whose result is 1, left
// starts at the refused switch's place among the kept arguments and includes all that follows it
// unread: "/b", "*.uue", "/x", "/d" leaves "*.uue", "/x", "/d".
struct SwitchCase {
    std::vector<std::string> args;  // after the program name
    uint16_t result;
    // Compared with the whole of g_options, so a stray extra bit fails the row too. Switches read
    // before a refused one keep their effect: the last row returns 1 with 0x0080 set by /b.
    uint64_t options;
    std::vector<std::string> left;  // after the program name
};

TEST(ParseOptions, Table) {
    // A slash switch is known by its opening letters, so /batch, /r2x, /keep and /noreport give
    // 0x80 + 0x05 + 0x02 + 0x08 = 0x008F, while a dash switch must match exactly and -bx is
    // refused. An argument with a second slash, such as /tmp/err, stays as a path. A lone "-" is
    // plain, a lone "/" is refused. The first "--" is dropped and all after it is kept, a second
    // "--" included.
    const SwitchCase cases[] = {
        {{"/r1"}, 0, 0x0001, {}},
        {{"/r2"}, 0, 0x0005, {}},
        {{"/R2"}, 0, 0x0005, {}},
        {{"/r1", "/r2"}, 0, 0x0005, {}},
        {{"/k"}, 0, 0x0002, {}},
        {{"/N"}, 0, 0x0008, {}},
        {{"/s"}, 0, 0x0010, {}},
        {{"/C"}, 0, 0x0020, {}},
        {{"/b"}, 0, 0x0080, {}},
        {{"/d"}, 0, 0x0100, {}},
        {{"/y", "-Y", "/yenc"}, 0, format_option(YENC_FORMAT), {}},
        {{"/m", "-M", "/mbox"}, 0, 0x0400, {}},
        {{"/e", "-E", "/exx"}, 0, format_option(UU_FORMAT), {}},
        {{"/h", "-H", "/hqx"}, 0, format_option(BINHEX_FORMAT), {}},
        {{"/a", "-A", "/attachments"}, 0, format_option(MIME_FORMAT), {}},
        {{"-b", "-R1", "-d"}, 0, 0x0181, {}},
        {{"/batch", "/r2x", "/keep", "/noreport"}, 0, 0x008F, {}},
        {{"/b", "*.uue", "/d", "ERR", "/k"}, 0, 0x0182, {"*.uue", "ERR"}},
        {{"*.uue", "ERR", "/b", "/d", "/k"}, 0, 0x0182, {"*.uue", "ERR"}},
        {{"/var/spool/news/*.txt", "/tmp/err", "/./x"}, 0, 0, {"/var/spool/news/*.txt", "/tmp/err", "/./x"}},
        {{"", "plain"}, 0, 0, {"", "plain"}},
        {{"/x"}, 1, 0, {"/x"}},
        {{"/"}, 1, 0, {"/"}},
        {{"-"}, 0, 0, {"-"}},
        {{"-D", "-r2"}, 0, 0x0105, {}},
        {{"-dry-run"}, 1, 0, {"-dry-run"}},
        {{"-debug"}, 1, 0, {"-debug"}},
        {{"-bx"}, 1, 0, {"-bx"}},
        {{"--verbose"}, 1, 0, {"--verbose"}},
        {{"-r"}, 1, 0, {"-r"}},
        {{"-R3"}, 1, 0, {"-R3"}},
        {{"-r2x"}, 1, 0, {"-r2x"}},
        {{"/r"}, 1, 0, {"/r"}},
        {{"/r3"}, 1, 0, {"/r3"}},
        {{"--"}, 0, 0, {}},
        {{"/b", "--", "-d", "/k", "--"}, 0, 0x0080, {"-d", "/k", "--"}},
        {{"/b", "*.uue", "/x", "/d"}, 1, 0x0080, {"*.uue", "/x", "/d"}},
    };
    for (const SwitchCase& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += "'" + a + "' ";
        SCOPED_TRACE(trace);
        // Starting from zero ties the compared bits to this row's switches alone.
        g_options = 0;
        // The same "/x" is refused in any later place, so a row can return 0 only if the program
        // name is skipped.
        std::vector<std::string> args{"/x"};  // entry 0 is never examined
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(parse_options(args), c.result);
        EXPECT_EQ(g_options, c.options);
        std::vector<std::string> left{"/x"};
        left.insert(left.end(), c.left.begin(), c.left.end());
        // parse_options edits the vector in place: accepted switches are gone, and the rest keep
        // their order behind entry 0.
        EXPECT_EQ(args, left);
    }
}

// The outcome depends on what exists on disk, so real files, a folder and a link are made first.
// One argument is an input whatever it names. Of two, the second is an input if it names a file
// and otherwise the error directory. Of three or more, all but the last must be existing files, or
// the call returns 1.
TEST(ClassifyArguments, ShellExpandedNames) {
    ScratchDir dir;
    const std::string f1 = dir.file("a.uue"), f2 = dir.file("b.uue"), f3 = dir.file("c.uue");
    const std::string folder = dir.file("ERR"), missing = dir.file("missing");
    for (const std::string& f : {f1, f2, f3}) write_file(f, "x");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The link itself exists but leads nowhere, so its row is refused only if the check follows
    // links.
    ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
    struct {
        const char* what;
        std::vector<std::string> plain;
        uint16_t result;
        std::vector<std::string> inputs;
        const char* error_dir;  // null: none
    } cases[] = {
        {"nothing", {}, 1, {}, nullptr},
        {"a pattern", {"*.uue"}, 0, {"*.uue"}, nullptr},
        {"pattern and error directory", {"*.uue", "ERR"}, 0, {"*.uue"}, "ERR"},
        {"pattern and a folder", {"*.uue", folder}, 0, {"*.uue"}, folder.c_str()},
        {"second names a file", {"*.uue", f1}, 0, {"*.uue", f1}, nullptr},
        {"two files", {f1, f2}, 0, {f1, f2}, nullptr},
        {"file and missing name", {f1, missing}, 0, {f1}, missing.c_str()},
        {"files and error directory", {f1, f2, "ERR"}, 0, {f1, f2}, "ERR"},
        {"files and a folder", {f1, f2, f3, folder}, 0, {f1, f2, f3}, folder.c_str()},
        {"all files", {f1, f2, f3}, 0, {f1, f2, f3}, nullptr},
        {"a missing name among three", {f1, missing, "ERR"}, 1, {}, nullptr},
        {"a folder among three", {f1, folder, "ERR"}, 1, {}, nullptr},
        {"a dangling link among three", {f1, dir.file("dangling"), f2}, 1, {}, nullptr},
        {"a pattern among three", {"*.uue", f1, "ERR"}, 1, {}, nullptr},
        {"three names of nothing", {"a", "b", "c"}, 1, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The outputs start with wrong values, so a call that merely appends to inputs, or leaves
        // the flag untouched when there is no error directory, fails.
        std::vector<std::string> inputs{"stale"};
        std::string error_dir;
        bool has_error_dir = true;
        EXPECT_EQ(classify_arguments(c.plain, inputs, error_dir, has_error_dir), c.result);
        // After a refusal the outputs are not compared; the empty lists in those rows are only
        // filler.
        if (c.result != 0) continue;
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(has_error_dir, c.error_dir != nullptr);
        if (c.error_dir != nullptr) {
            EXPECT_EQ(error_dir, c.error_dir);
        }
    }
}

// The year is padded with a blank, not a zero, to four places: 999 gives two blanks before it, one
// of them the separator.
TEST(FormatStartTime, ZeroPaddedFields) {
    struct {
        int year, month, day, hour, min, sec, wday;
        const char* text;
    } cases[] = {
        {1991, 1, 7, 9, 5, 0, 1, "Mon Jan 07 09:05:00 1991\n"},
        {2026, 12, 31, 23, 59, 59, 4, "Thu Dec 31 23:59:59 2026\n"},
        {2000, 2, 29, 0, 0, 0, 2, "Tue Feb 29 00:00:00 2000\n"},
        {999, 6, 1, 12, 0, 0, 0, "Sun Jun 01 12:00:00  999\n"},
    };
    for (const auto& c : cases) {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so January 1991 is stored as 91 and 0.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.min;
        t.tm_sec = c.sec;
        // Nothing here works out the weekday from the date, so each row gives it, counted from
        // Sunday as 0: 4 is "Thu".
        t.tm_wday = c.wday;
        EXPECT_EQ(format_start_time(t), c.text);
    }
}

}  // namespace
