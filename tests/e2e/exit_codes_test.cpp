// What a script sees of a run: guards against a mistyped long option taken
// for its first letter (-dry-run as /d deleted the articles it decoded), and
// against a run that failed files ending with exit code 0.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "run/options.h"
#include "support/articles.h"
#include "support/program.h"

namespace {

const std::string kData = test_bytes(3000, 11);

// A folder with one whole article, a.txt, that decodes into x.bin.
void write_article(const ScratchDir& dir, const std::string& name = "a.txt") {
    write_file(dir.file(name), article("x.bin (1/1)", uu_lines("x.bin", kData)));
}

TEST(DashSwitches, AnUnknownOneReadsAndDeletesNothing) {
    // Most of these start with a letter that is a switch on its own, such as d or b, so taking
    // only the first letter would start a run. The -R forms need a 1 or 2 after the letter: a bare
    // -r and -R3 are refused like the rest.
    for (const char* typo : {"-dry-run", "-debug", "-dump", "-bx", "--verbose", "--delete", "-r", "-R3", "-d1"}) {
        SCOPED_TRACE(typo);
        ScratchDir dir;
        write_article(dir);
        ProgramRun run = run_batch(dir.path, {"*.txt", typo});
        EXPECT_EQ(run.exit_code, 1);
        // The whole screen is compared, so a single progress line or summary beside the usage text
        // fails the test.
        EXPECT_EQ(run.screen, banner_lines() + USAGE_TEXT);
        EXPECT_TRUE(file_exists_at(dir.file("a.txt")));
        EXPECT_FALSE(file_exists_at(dir.file("x.bin")));
        // A report would show that the run had started before the switches were all checked.
        EXPECT_FALSE(file_exists_at(dir.file("ZEMA.REP")));
    }
}

TEST(DashSwitches, ALetterInEitherCaseOrR1R2IsTheSwitch) {
    struct Case {
        // Switches stand before and after the pattern, since their place on the command line must
        // not matter.
        std::vector<std::string> args;
        // Whether a.txt is gone after the run, which only a d switch brings about.
        bool deleted;
        // Whether ZEMA.REP is written; it is, unless an n switch is given.
        bool report;
    } cases[] = {
        {{"*.txt", "-D"}, true, true},
        {{"*.txt", "-d", "-N"}, true, false},
        {{"*.txt", "-r2"}, false, true},
        {{"-R1", "*.txt", "/b"}, false, true},
        {{"*.txt", "-n", "/dry-run"}, true, false},  // the '/' form counts by its first letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        ScratchDir dir;
        write_article(dir);
        ProgramRun run = run_batch(dir.path, c.args);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(read_file(dir.file("x.bin")), kData);
        EXPECT_EQ(file_exists_at(dir.file("a.txt")), !c.deleted);
        EXPECT_EQ(file_exists_at(dir.file("ZEMA.REP")), c.report);
    }
}

TEST(DashSwitches, ALoneDashIsAPattern) {
    ScratchDir dir;
    // The article itself is named "-", so x.bin can appear only if the argument was matched
    // against file names.
    write_article(dir, "-");
    ProgramRun run = run_batch(dir.path, {"-", "/n"});
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(read_file(dir.file("x.bin")), kData);
}

TEST(ExitCode, TellsWhetherTheSummaryShowsAnError) {
    // Shared by the cases below. The failed target gets only the first 20 of these lines under the
    // subject (1/2), so its part 2 is missing and the run must give 2.
    const std::vector<std::string> whole = uu_lines("w.bin", kData);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* unreadable;  // a file the run may not read, or null
        int exit_code;
        // The end of the screen text; what comes before it differs from case to case and is not
        // compared.
        const char* summary;
    } cases[] = {
        {"a clean run",
         {{"a.txt", article("w.bin (1/1)", whole)}},
         nullptr,
         0,
         "ZEMA finished 1 files successfully.\n"},
        {"a pattern that matches nothing", {}, nullptr, 0, "ZEMA finished 0 files successfully.\n"},
        {"a failed target",
         {{"a.txt", article("w.bin (1/2)", slice(whole, 0, 20))}},
         nullptr,
         2,
         "1 error(s) occured.\n"},
        {"an input that fails to open",
         {{"a.txt", article("w.bin (1/1)", whole)}, {"b.txt", "Subject: none\n"}},
         "b.txt",
         2,
         "There were 1 fatal error(s).  Some files are not handled properly!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const auto& [name, content] : c.files) write_file(dir.file(name), content);
        if (c.unreadable != nullptr) {
            // Mode 0 stops the open but leaves the name in the folder, so the pattern still
            // matches b.txt.
            ASSERT_EQ(::chmod(dir.file(c.unreadable).c_str(), 0), 0);
        }
        // Root could read b.txt in spite of its mode, and the last case would then see no error.
        ProgramRun run = run_batch_unprivileged(dir.path, {"*.txt", "/b"});
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_TRUE(run.screen.ends_with(c.summary)) << run.screen;
    }
}

TEST(ExitCode, HelpTellsTheCodes) {
    ScratchDir dir;
    ProgramRun run = run_batch(dir.path, {"--help"});
    EXPECT_EQ(run.exit_code, 0);
    // Unlike the answer to a mistyped switch, help has no banner before the usage text.
    EXPECT_EQ(run.screen, std::string(USAGE_TEXT) + EXIT_STATUS_TEXT);
    // The literal text is checked too, because the comparison above would still hold if the
    // constant lost this line.
    EXPECT_NE(run.screen.find("  2  the summary shows errors"), std::string::npos);
}

}  // namespace
