// The built program's command line, report file and exit codes, run without a
// terminal: guards against a wrong usage text or exit code, a switch taken for
// a path (or the reverse), a report written where it must not be, and a
// report header or summary that is off by a byte.
#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "support/program.h"

namespace {

// The exact usage text, compared byte for byte. A bad command line shows it after the banner,
// --help shows it with no banner and with kExitStatus behind it, so a change in blanks or wording
// fails both groups of cases.
const std::string kUsage =
    "Usage:  ZEMA input_files [options] [error_directory]\n"
    "             where options are\n"
    "             /a:   Also decode MIME attachments\n"
    "             /b:   Batch mode\n"
    "             /c:   Do not copy input files with error to error directory\n"
    "             /d:   Delete successfully decoded files\n"
    "             /e:   Also decode xxencoded files\n"
    "             /h:   Also decode BinHex files\n"
    "             /k:   Keep incomplete binary files\n"
    "             /m:   Read mailbox files as many articles\n"
    "             /n:   No report file \"ZEMA.REP\" generated\n"
    "             /r1:  Relaxed format-checking level 1\n"
    "             /r2:  Relaxed format-checking level 2 (See Doc)\n"
    "             /s:   Smart (?) mode\n"
    "             /y:   Also decode yEnc articles\n";

// Expected only after --help; the cases with a bad command line end at kUsage, so this text must
// not show up there.
const std::string kExitStatus =
    "Exit status:  0  the run ended with no error\n"
    "              2  the summary shows errors: files that failed, inputs that could not be read\n"
    "              1  a bad command line, or the run ended early\n";

// Carriage return, 78 blanks, carriage return: overwrites a status line of up to 78 columns and
// leaves the cursor at column 0. These 80 bytes go to the screen only; the report holds the
// summary sentence without them.
const std::string kClear = "\r" + std::string(78, ' ') + "\r";

std::string start() { return banner_text() + "\n\n"; }

// The last thing on the screen of a run that reaches its end. The report carries the same sentence
// without kClear and without the final newline, which is why the tests spell that one out
// separately.
std::string summary(unsigned files) {
    return kClear + "ZEMA finished " + std::to_string(files) + " files successfully.\n";
}

// The header's time, built from fixed English names so that the test's locale cannot change it. At
// t = 0 in UTC it gives "Thu Jan 01 00:00:00 1970" and a newline; the day of the month is padded
// with a zero.
std::string time_text(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %4d\n", days[local.tm_wday], months[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    return text;
}

// True when `report` is the header for a start between `before` and `after`
// followed by `rest`.
bool report_is(const std::string& report, std::time_t before, std::time_t after, const std::string& rest) {
    // The clock is read in whole seconds and may tick during the run, so each second from before
    // to after, both included, is tried. With before = 100 and after = 102 three headers are
    // compared, each against the whole report, so one extra or missing byte fails.
    for (std::time_t t = before; t <= after; ++t)
        if (report == "ZEMA Report File:  ZEMA started at " + time_text(t) + rest) return true;
    return false;
}

enum class Shows { kUsage, kSummary, kHelp, kVersion };

struct CommandCase {
    // Also becomes the test's name, so it has to be unique in the table and made of letters and
    // digits, as GoogleTest requires.
    const char* what;
    std::vector<std::string> args;  // "$DIR" stands for the scratch folder's path
    int exit_code;
    Shows shows;
    bool report;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, ScreenExitCodeAndReport) {
    const CommandCase& c = GetParam();
    ScratchDir dir;
    std::vector<std::string> args;
    // Taken by value because the table is const and the placeholder is replaced in the copy. Only
    // the first "$DIR" of an argument is replaced.
    for (std::string a : c.args) {
        if (size_t at = a.find("$DIR"); at != std::string::npos) a.replace(at, 4, dir.path);
        args.push_back(a);
    }
    std::time_t before = std::time(nullptr);
    ProgramRun run = run_batch(dir.path, args);
    std::time_t after = std::time(nullptr);

    EXPECT_EQ(run.exit_code, c.exit_code);
    switch (c.shows) {
        case Shows::kUsage: EXPECT_EQ(run.screen, start() + kUsage); break;
        case Shows::kSummary: EXPECT_EQ(run.screen, start() + summary(0)); break;
        // --help and --version answer without the start() text: help shows no banner at all,
        // version shows the banner with one newline instead of two.
        case Shows::kHelp: EXPECT_EQ(run.screen, kUsage + kExitStatus); break;
        case Shows::kVersion: EXPECT_EQ(run.screen, banner_text() + "\n"); break;
    }
    // Fatal on a mismatch, so the report is not read when it is missing. For cases without a
    // report this is also the check that none was made.
    ASSERT_EQ(file_exists_at(dir.file("ZEMA.REP")), c.report);
    if (c.report) {
        std::string report = read_file(dir.file("ZEMA.REP"));
        EXPECT_TRUE(report_is(report, before, after, "\nZEMA finished 0 files successfully.")) << report;
    }
}

// The scratch folder is empty, so each accepted pattern finds nothing and the summary counts 0
// files. A slash switch ignores what follows its letter ("/noreport" acts as /n, hence no report),
// while "-bx" is refused. A lone "-" is a plain argument. After "--" nothing is a switch: "-d" is
// the pattern and "--help" the error directory. --help and --version win wherever they stand
// before a "--", even among bad arguments.
const CommandCase kCommandCases[] = {
    {"NoArgument", {}, 1, Shows::kUsage, false},
    {"SwitchesOnly", {"/b", "/n"}, 1, Shows::kUsage, false},
    {"UnknownSwitch", {"*.uue", "/x"}, 1, Shows::kUsage, false},
    {"UnknownDashSwitch", {"-x", "*.uue"}, 1, Shows::kUsage, false},
    {"LoneR", {"*.uue", "/r"}, 1, Shows::kUsage, false},
    {"R3", {"/r3", "*.uue"}, 1, Shows::kUsage, false},
    {"LoneSlash", {"*.uue", "/"}, 1, Shows::kUsage, false},
    {"LoneDashIsAnErrorDirectory", {"*.uue", "-"}, 0, Shows::kSummary, true},
    {"MistypedLongOption", {"*.uue", "-dry-run"}, 1, Shows::kUsage, false},
    {"DashLetterAndMore", {"-bx", "*.uue"}, 1, Shows::kUsage, false},
    {"DoubleDashLongOption", {"*.uue", "--verbose"}, 1, Shows::kUsage, false},
    {"BadSwitchAfterGoodOnes", {"/b", "/n", "*.uue", "/q"}, 1, Shows::kUsage, false},
    {"ThreePlainArgumentsNotFiles", {"a.uue", "b.uue", "c.uue"}, 1, Shows::kUsage, false},
    {"PatternErrorDirAndMore", {"*.uue", "ERR", "more"}, 1, Shows::kUsage, false},
    {"Pattern", {"*.uue"}, 0, Shows::kSummary, true},
    {"PatternAndErrorDir", {"*.uue", "ERR"}, 0, Shows::kSummary, true},
    {"SwitchesBeforeBetweenAfter", {"/b", "*.uue", "/d", "ERR", "/k"}, 0, Shows::kSummary, true},
    {"SameRunOtherOrder", {"*.uue", "ERR", "/b", "/d", "/k"}, 0, Shows::kSummary, true},
    {"NoReport", {"*.uue", "/n"}, 0, Shows::kSummary, false},
    {"NoReportUpperCase", {"/N", "*.uue"}, 0, Shows::kSummary, false},
    {"DashSwitches", {"-b", "-n", "*.uue", "-r2"}, 0, Shows::kSummary, false},
    {"CharactersAfterSwitchIgnored", {"/batch", "/r2x", "/R1", "/noreport", "*.uue"}, 0, Shows::kSummary, false},
    {"AllSwitches", {"/b", "/c", "/d", "/k", "/r1", "/r2", "/s", "*.uue"}, 0, Shows::kSummary, true},
    {"AbsolutePatternIsNoSwitch", {"$DIR/*.uue"}, 0, Shows::kSummary, true},
    {"AbsoluteErrorDirIsNoSwitch", {"*.uue", "$DIR/errors", "/n"}, 0, Shows::kSummary, false},
    {"Help", {"--help"}, 0, Shows::kHelp, false},
    {"HelpAmongBadArguments", {"/x", "a", "b", "c", "--help"}, 0, Shows::kHelp, false},
    {"DoubleDashEndsSwitches", {"/n", "--", "-d", "--help"}, 0, Shows::kSummary, false},
    {"DoubleDashBeforeNamesLikeSwitches", {"/n", "--", "-b.uue"}, 0, Shows::kSummary, false},
    {"Version", {"--version"}, 0, Shows::kVersion, false},
    {"VersionAmongArguments", {"*.uue", "--version", "/n"}, 0, Shows::kVersion, false},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.what); });

// With nobody to ask, the question is still shown and answered N by the run itself, with or
// without /b. The run then goes on without a report and still exits with 0.
TEST(ReportFile, ExistingReportIsKeptWithoutTerminalOrInBatchMode) {
    for (const char* batch : {"", "/b"}) {
        SCOPED_TRACE(batch);
        ScratchDir dir;
        write_file(dir.file("ZEMA.REP"), "old report\n");
        std::vector<std::string> args{"*.uue"};
        // An empty string would itself be passed as an argument, so the round without /b adds
        // none.
        if (*batch != '\0') args.push_back(batch);
        ProgramRun run = run_batch(dir.path, args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.screen, start() + "File \"ZEMA.REP\" exists.  Replace (Yes/No)? N\n" + summary(0));
        EXPECT_EQ(read_file(dir.file("ZEMA.REP")), "old report\n");
    }
}

TEST(ReportFile, NoReportSwitchLeavesExistingReportAlone) {
    ScratchDir dir;
    write_file(dir.file("ZEMA.REP"), "old report\n");
    ProgramRun run = run_batch(dir.path, {"/n", "*.uue"});
    EXPECT_EQ(run.exit_code, 0);
    // The whole screen is compared, so this also proves that the Replace question is not asked
    // under /n.
    EXPECT_EQ(run.screen, start() + summary(0));
    EXPECT_EQ(read_file(dir.file("ZEMA.REP")), "old report\n");
}

TEST(ReportFile, LinkToExistingFileIsAskedAboutAndNotWrittenThrough) {
    ScratchDir dir;
    write_file(dir.file("target"), "keep me\n");
    // The link's text is relative and resolves in the scratch folder, so it leads to the file just
    // written.
    ASSERT_EQ(::symlink("target", dir.file("ZEMA.REP").c_str()), 0);
    ProgramRun run = run_batch(dir.path, {"*.uue", "/b"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.screen, start() + "File \"ZEMA.REP\" exists.  Replace (Yes/No)? N\n" + summary(0));
    EXPECT_EQ(read_file(dir.file("target")), "keep me\n");
}

TEST(ReportFile, ReportThatCannotBeCreatedEndsTheRun) {
    // The reason is the refused open's: O_EXCL refuses a folder and a link alike.
    const std::string kError = "**ERROR** Cannot open \"ZEMA.REP\" for output!\n";
    // The whole expected screen after the banner: no Replace question comes before the error and
    // no summary after it.
    const std::string kExists = kError + "  File exists.\n";
    {
        SCOPED_TRACE("a folder named ZEMA.REP");
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("ZEMA.REP").c_str(), 0755), 0);
        ProgramRun run = run_batch(dir.path, {"*.uue"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.screen, start() + kExists);
    }
    {
        SCOPED_TRACE("a dangling link named ZEMA.REP");
        ScratchDir dir;
        // Nothing named "elsewhere" exists. An open that followed the link would create it, which
        // the last check of this block rules out.
        ASSERT_EQ(::symlink("elsewhere", dir.file("ZEMA.REP").c_str()), 0);
        ProgramRun run = run_batch(dir.path, {"*.uue", "/b"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.screen, start() + kExists);
        EXPECT_FALSE(file_exists_at(dir.file("elsewhere")));
    }
    // Root is not bound by permission bits and could create the report anyway, so this part runs
    // for other users only.
    if (::geteuid() != 0) {
        SCOPED_TRACE("a read-only folder");
        ScratchDir dir;
        ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
        ProgramRun run = run_batch(dir.path, {"*.uue"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.screen, start() + kError + "  Permission denied.\n");
    }
}

TEST(ReportFile, HeaderShowsLocalTime) {
    // A zone 5:45 east of UTC: a header in UTC, or off by whole hours, fails.
    ASSERT_EQ(::setenv("TZ", "ZEM-05:45", 1), 0);
    ::tzset();
    ScratchDir dir;
    std::time_t before = std::time(nullptr);
    ProgramRun run = run_batch(dir.path, {"*.uue", "ERR"});
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(run.exit_code, 0);
    std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_TRUE(report_is(report, before, after, "\nZEMA finished 0 files successfully.")) << report;
}

}  // namespace
