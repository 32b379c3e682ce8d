// The error folder and why an output cannot be made: a missing folder is made
// at the first copy and said so, one that cannot be made fails every copy
// with the system's reason, the summary names the folder only when it holds
// an article of the run, a failed open for output is followed by its reason
// (the report's own included), and a decoded file that exists and stays is
// noted in the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

const std::string kClear = "\r" + std::string(78, ' ') + "\r";
// The failure of foo.bin whose parts 1 and 3 of 3 are there.
const std::string kWrongParts =
    "**ERROR** Too many or too few parts than expected.\n  Parts found: 1, 3 of 3; missing 2.\n";

// Writes parts `numbers` of `total` of the target `name` as the articles
// prefix<k>.txt, each with a fifth of its encoded lines; returns their names.
std::vector<std::string> write_parts(const ScratchDir& dir, const std::string& prefix, const std::string& name,
                                     const std::vector<int>& numbers, int total) {
    std::vector<std::string> lines = uu_lines(name, test_bytes(1000, static_cast<unsigned>(name.size())));
    size_t per = lines.size() / static_cast<size_t>(total) + 1;
    std::vector<std::string> names;
    for (int k : numbers) {
        names.push_back(prefix + std::to_string(k) + ".txt");
        auto from = static_cast<size_t>(k - 1) * per;
        write_file(dir.file(names.back()),
                   article(name + " (" + std::to_string(k) + "/" + std::to_string(total) + ")",
                           slice(lines, std::min(from, lines.size()), std::min(from + per, lines.size()))));
    }
    return names;
}

std::string report_of(const ScratchDir& dir) { return mask_time(read_file(dir.file("ZEMA.REP"))); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ErrorFolder, MissingFolderIsMadeAtTheFirstCopy) {
    ScratchDir dir;
    write_parts(dir, "a", "foo.bin", {1, 3}, 3);
    write_parts(dir, "b", "bar.bin", {1}, 2);
    const mode_t umask_was = ::umask(027);
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs"});
    ::umask(umask_was);
    EXPECT_EQ(run.screen, banner_lines() + kClear + "Please wait.  Analyzing \"a1.txt\"..." + kClear +
                              "Please wait.  Analyzing \"a3.txt\"..." + kClear +
                              "Please wait.  Analyzing \"b1.txt\"..." + kClear +
                              "Decoding \"b1.txt\" part 1 of 2.  Writing \"bar.bin\"\n" +
                              "**ERROR** Decoding did not end properly.\n"
                              "Error directory \"errs/\" created.\n"
                              "  File \"b1.txt\": \"BAR.BIN\" part 1 of 2  -> Copied to \"errs/b1.txt\"\n" +
                              kClear + "Decoding \"a1.txt\" part 1 of 3.  Writing \"foo.bin\"" + kClear +
                              "Decoding \"a3.txt\" part 3 of 3.\n" + kWrongParts +
                              "  File \"a1.txt\": \"FOO.BIN\" part 1 of 3  -> Copied to \"errs/a1.txt\"\n"
                              "  File \"a3.txt\": \"FOO.BIN\" part 3 of 3  -> Copied to \"errs/a3.txt\"\n" +
                              kClear + "2 error(s) occured.  Files with errors are in \"errs/\".\n");
    EXPECT_EQ(report_of(dir),
              "ZEMA Report File:  ZEMA started at Www Mmm DD hh:mm:ss YYYY\n"
              "\nFile \"a1.txt\":  FOO.BIN part 1 of 3."
              "\nFile \"a3.txt\":  FOO.BIN part 3 of 3."
              "\nFile \"b1.txt\":  BAR.BIN part 1 of 2."
              "\nDecoding \"b1.txt\" part 1 of 2."
              "\n  Begin of file \"bar.bin\"."
              "\n**ERROR** Decoding did not end properly."
              "\nError directory \"errs/\" created."
              "\n  File \"b1.txt\": \"BAR.BIN\" part 1 of 2  -> Copied to \"errs/b1.txt\""
              "\nDecoding \"a1.txt\" part 1 of 3."
              "\n  Begin of file \"foo.bin\"."
              "\nDecoding \"a3.txt\" part 3 of 3."
              "\n**ERROR** Too many or too few parts than expected."
              "\n  Parts found: 1, 3 of 3; missing 2."
              "\n  File \"a1.txt\": \"FOO.BIN\" part 1 of 3  -> Copied to \"errs/a1.txt\""
              "\n  File \"a3.txt\": \"FOO.BIN\" part 3 of 3  -> Copied to \"errs/a3.txt\""
              "\n2 error(s) occured.  Files with errors are in \"errs/\".");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("errs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "mode 0777 less the umask";
    for (const char* name : {"a1.txt", "a3.txt", "b1.txt"})
        EXPECT_EQ(read_file(dir.file(std::string("errs/") + name)), read_file(dir.file(name)));
}

// A later target's output may be created ahead, while the run goes on, under
// the folder's name: for the run that file is not there yet, so the folder is
// made at one thread and at many alike, and that target then fails.
TEST(ErrorFolder, OutputCreatedAheadUnderTheFolderNameIsNotInTheWay) {
    ScratchDir dir;
    write_parts(dir, "a", "aaa.bin", {1}, 2);
    write_file(dir.file("b1.txt"), article("errs (1/1)", uu_lines("errs", "data\n")));
    for (const char* given : {"errs", "errs/"}) {
        SCOPED_TRACE(given);
        ProgramRun run = run_batch(dir.path, {"*.txt", given, "/n"});
        EXPECT_TRUE(contains(run.screen,
                             "Error directory \"errs/\" created.\n  File \"a1.txt\": \"AAA.BIN\" part 1 "
                             "of 2  -> Copied to \"errs/a1.txt\"\n"))
            << run.screen;
        EXPECT_TRUE(contains(run.screen, "**ERROR** Cannot open \"errs\" for output!\n  File exists.\n")) << run.screen;
        EXPECT_EQ(read_file(dir.file("errs/a1.txt")), read_file(dir.file("a1.txt")));
        std::filesystem::remove_all(dir.file("errs"));
    }
}

TEST(ErrorFolder, FolderIsShownAsTheRunHoldsIt) {
    struct Case {
        const char* given;
        const char* shown;  // the prefix the copies are made behind
        bool absolute;      // given and shown behind the run folder's path
    } cases[] = {
        {"errs/", "errs/", false},
        {"./errs//", "./errs//", false},
        {"/errs", "/errs/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ScratchDir dir;
        write_parts(dir, "a", "foo.bin", {1}, 2);
        const std::string base = c.absolute ? dir.path : "";
        const std::string shown = base + c.shown;
        ProgramRun run = run_batch(dir.path, {"*.txt", base + c.given, "/n"});
        EXPECT_TRUE(
            contains(run.screen, "**ERROR** Decoding did not end properly.\nError directory \"" + shown +
                                     "\" created.\n  File \"a1.txt\": \"FOO.BIN\" part 1 of 2  -> Copied to \"" +
                                     shown + "a1.txt\"\n"))
            << run.screen;
        EXPECT_TRUE(run.screen.ends_with("1 error(s) occured.  Files with errors are in \"" + shown + "\".\n"))
            << run.screen;
        EXPECT_EQ(read_file(dir.file("errs/a1.txt")), read_file(dir.file("a1.txt")));
    }
}

// The folder typed at the prompt is made as one given; an empty entry is the
// current folder, which always exists (here the articles' own: already in it).
TEST(ErrorFolder, TypedAtThePromptIsMadeToo) {
    struct Case {
        const char* what;
        const char* keys;
        std::string copy_note;
        std::string summary_folder;
    } cases[] = {
        {"a new folder", "typed\r",
         "Error directory \"typed/\" created.\n  File \"a1.txt\": \"FOO.BIN\" part 1 of 2  -> Copied to "
         "\"typed/a1.txt\"\n",
         "typed/"},
        {"the current folder", "\r", "  File \"a1.txt\": \"FOO.BIN\" part 1 of 2  -> Already in \"a1.txt\"\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_parts(dir, "a", "foo.bin", {1}, 2);
        ProgramRun run = run_in_pty(dir.path, {"*.txt", "/n"}, {{"(ESC for no copy): ", c.keys}});
        EXPECT_TRUE(contains(run.screen, "Please enter Error Directory (ESC for no copy): " +
                                             std::string(c.keys, std::strlen(c.keys) - 1) + "\n" + c.copy_note))
            << run.screen;
        EXPECT_TRUE(
            run.screen.ends_with("1 error(s) occured.  Files with errors are in \"" + c.summary_folder + "\".\n"))
            << run.screen;
        EXPECT_FALSE(contains(run.screen, "Error directory \"\"")) << run.screen;
    }
}

// Nothing is made where something stands already or where the folder cannot
// be made: each copy fails with its reason, and the summary names no folder.
TEST(ErrorFolder, FolderThatCannotBeMadeFailsEveryCopyWithItsReason) {
    struct Case {
        const char* what;
        const char* folder;  // as given: a file given alone would be an input
        const char* reason;
        void (*make)(const ScratchDir& dir);
    } cases[] = {
        {"a file in its place", "errs/", "Not a directory",
         [](const ScratchDir& d) { write_file(d.file("errs"), "a plain file\n"); }},
        {"a link to nowhere in its place", "errs", "No such file or directory",
         [](const ScratchDir& d) { ASSERT_EQ(::symlink("nowhere", d.file("errs").c_str()), 0); }},
        {"its parent read-only", "ro/errs", "No such file or directory",
         [](const ScratchDir& d) { ASSERT_EQ(::mkdir(d.file("ro").c_str(), 0555), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        c.make(dir);
        std::vector<std::string> names = write_parts(dir, "a", "foo.bin", {1, 3}, 3);
        ProgramRun run = run_batch_unprivileged(dir.path, {"*.txt", c.folder});
        const std::string folder = c.folder;
        const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
        std::string expected = kWrongParts;
        for (const std::string& name : names)
            expected += "**ERROR** Cannot open \"" + prefix + name + "\" for output!\n  " + c.reason + ".\n";
        EXPECT_TRUE(run.screen.ends_with(expected + kClear + "1 error(s) occured.\n")) << run.screen;
        EXPECT_FALSE(contains(run.screen, "Error directory")) << run.screen;
        std::string report = report_of(dir);
        EXPECT_TRUE(report.ends_with(expected + "1 error(s) occured.")) << report;
        // Nothing was made in the folder's place, behind a link or under a read-only parent.
        EXPECT_FALSE(file_exists_at(dir.file("nowhere")));
        EXPECT_FALSE(file_exists_at(dir.file("ro/errs")));
        if (c.make == cases[0].make) {
            EXPECT_EQ(read_file(dir.file("errs")), "a plain file\n");
        }
    }
}

TEST(ErrorFolder, SummaryNamesTheFolderOnlyWhenItHoldsAnArticleOfTheRun) {
    struct Case {
        const char* what;
        std::vector<const char*> already;  // copies standing in errs/ before the run
        bool named;
    } cases[] = {
        {"every copy declined", {"a1.txt", "a3.txt"}, false},
        {"one copy declined, one made", {"a1.txt"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
        for (const char* name : c.already) write_file(dir.file(std::string("errs/") + name), "an older copy\n");
        write_parts(dir, "a", "foo.bin", {1, 3}, 3);
        ProgramRun run = run_batch(dir.path, {"*.txt", "errs"});
        const std::string named = "  Files with errors are in \"errs/\".";
        EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured." + (c.named ? named : "") + "\n")) << run.screen;
        for (const char* name : c.already) {
            EXPECT_TRUE(contains(run.screen, "File \"errs/" + std::string(name) + "\" exists.  Replace (Yes/No)? N\n"))
                << run.screen;
            EXPECT_EQ(read_file(dir.file(std::string("errs/") + name)), "an older copy\n");
        }
        EXPECT_FALSE(contains(report_of(dir), "was not replaced")) << "for a decoded file only";
    }
}

// The report tells why the target failed, since the question never reaches
// it: right after the part's line, under the name as it then stands.
TEST(DecodedFile, ExistingFileNotReplacedIsNotedInTheReport) {
    const std::string kLine = "\n  File \"foo.bin\" exists and was not replaced.";
    struct Case {
        const char* what;
        std::vector<PtyStep> keys;  // empty: a batch run
        std::string report_line;
    } cases[] = {
        {"batch mode", {}, kLine},
        {"No", {{"Replace (Yes/No/Change Name)? ", "n"}}, kLine},
        {"a new name that exists too, then No",
         {{"Replace (Yes/No/Change Name)? ", "c"}, {"new name: ", "other.bin\r"}, {"other.bin\" exists", "n"}},
         "\n  File \"other.bin\" exists and was not replaced."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir.file("foo.bin"), "an older file\n");
        write_file(dir.file("other.bin"), "another file\n");
        write_parts(dir, "a", "foo.bin", {1}, 1);
        ProgramRun run =
            c.keys.empty() ? run_batch(dir.path, {"*.txt", "/c"}) : run_in_pty(dir.path, {"*.txt", "/c"}, c.keys);
        EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured.\n")) << run.screen;
        EXPECT_EQ(report_of(dir),
                  "ZEMA Report File:  ZEMA started at Www Mmm DD hh:mm:ss YYYY\n"
                  "\nFile \"a1.txt\":  FOO.BIN part 1 of 1."
                  "\nDecoding \"a1.txt\" part 1 of 1." +
                      c.report_line + "\n1 error(s) occured.");
        EXPECT_EQ(read_file(dir.file("foo.bin")), "an older file\n");
        EXPECT_EQ(read_file(dir.file("other.bin")), "another file\n");
    }
}

// The reason is the refused open's: O_EXCL refuses a folder and a link alike.
// A name that no open was tried for has none.
TEST(OutputName, FailedOpenIsFollowedByItsReason) {
    struct Case {
        const char* what;
        const char* name;    // in the begin line
        const char* reason;  // empty: none
    } cases[] = {
        {"a folder", "sub", "  File exists.\n"},
        {"a link to nowhere", "dangling", "  File exists.\n"},
        {"a name that is no file", "..", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0777), 0);
        ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
        write_file(dir.file("a1.txt"), article("x.bin (1/1)", uu_lines(c.name, "data\n")));
        ProgramRun run = run_batch(dir.path, {"*.txt", "/c"});
        const std::string told = "**ERROR** Cannot open \"" + std::string(c.name) + "\" for output!\n" + c.reason;
        EXPECT_TRUE(run.screen.ends_with(told + kClear + "1 error(s) occured.\n")) << run.screen;
        EXPECT_TRUE(report_of(dir).ends_with(told + "1 error(s) occured.")) << report_of(dir);
        EXPECT_FALSE(file_exists_at(dir.file("nowhere")));
    }
}

// The report that cannot be made has no report to tell it to: the screen
// alone says why, and the run ends.
TEST(ReportFile, ReadOnlyRunFolderSaysWhyTheReportCannotBeMade) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("run").c_str(), 0777), 0);
    write_parts(dir, "a", "foo.bin", {1}, 1);
    ASSERT_EQ(::rename(dir.file("a1.txt").c_str(), dir.file("run/a1.txt").c_str()), 0);
    ASSERT_EQ(::chmod(dir.file("run").c_str(), 0555), 0);
    ProgramRun run = run_batch_unprivileged(dir.file("run"), {"*.txt", "errs"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.screen, banner_lines() + "**ERROR** Cannot open \"ZEMA.REP\" for output!\n  Permission denied.\n");
    EXPECT_FALSE(file_exists_at(dir.file("run/foo.bin")));
    EXPECT_FALSE(file_exists_at(dir.file("run/errs")));
}

}  // namespace
