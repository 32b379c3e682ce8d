// Faults from outside during a run, each with the message and exit code the
// program's rules give and no article lost: a full disk while decoding, while
// copying into the error folder and while writing the report; an input that
// goes away between the passes; an error folder that cannot take the copies;
// a begin-line name already taken by a folder or an article; standard output
// closed, full or gone; the terminal hung up; signals during a run; and /d
// meeting the decoded file at an article's own path.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

const std::string kDiskFull = "**ERROR** Cannot write to disk.  Disk maybe full.";

std::string subject(const std::string& name, size_t k, size_t n) {
    return name + " (" + std::to_string(k) + "/" + std::to_string(n) + ")";
}

// Writes `data` as the target `name`, encoded and split into `parts` articles
// prefix1.txt, prefix2.txt, ... in `dir`; returns their file names.
std::vector<std::string> write_target(const ScratchDir& dir, const std::string& prefix, const std::string& name,
                                      const std::string& data, size_t parts) {
    std::vector<std::string> lines = uu_lines(name, data);
    std::vector<std::string> names;
    size_t per = lines.size() / parts + 1;
    for (size_t k = 1; k <= parts; ++k) {
        names.push_back(prefix + std::to_string(k) + ".txt");
        write_file(dir.file(names.back()), article(subject(name, k, parts), slice(lines, (k - 1) * per, k * per)));
    }
    return names;
}

// The files' contents, to compare after the run.
std::vector<std::string> contents(const ScratchDir& dir, const std::vector<std::string>& names) {
    std::vector<std::string> all;
    for (const std::string& name : names) all.push_back(read_file(dir.file(name)));
    return all;
}

bool is_prefix(const std::string& part, const std::string& whole) { return whole.compare(0, part.size(), part) == 0; }

TEST(FullDisk, WhileDecodingEndsTheRunAndKeepsEveryArticle) {
    ScratchDir dir;
    const std::string small = test_bytes(300, 1);
    const std::string big = test_bytes(200000, 2);
    write_target(dir, "a", "a.bin", small, 1);
    std::vector<std::string> kept = write_target(dir, "b", "big.bin", big, 3);
    std::vector<std::string> before = contents(dir, kept);

    ProgramRun run = run_batch_with_file_limit(dir.path, {"*.txt", "/d"}, 50000);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.screen.ends_with("\n" + kDiskFull + "\n")) << run.screen;
    EXPECT_TRUE(read_file(dir.file("ZEMA.REP")).ends_with("\n" + kDiskFull));
    // The target decoded before the fault is complete, so /d took its article.
    EXPECT_EQ(read_file(dir.file("a.bin")), small);
    EXPECT_FALSE(file_exists_at(dir.file("a1.txt")));
    EXPECT_EQ(contents(dir, kept), before) << "the articles of the target being written stay";
    EXPECT_FALSE(file_exists_at(dir.file("big.bin"))) << "the output cut short is left under its name";
}

TEST(FullDisk, WhileCopyingIntoTheErrorFolderEndsTheRun) {
    struct Case {
        const char* what;
        size_t data_size;
        size_t limit;
    } cases[] = {
        {"a block that is not written", 300000, 100000},
        {"a copy whose close fails", 6000, 3000},  // smaller than the copy's buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
        // Part 1 is missing, so nothing is decoded and only the copy grows.
        std::vector<std::string> names = write_target(dir, "p", "big.bin", test_bytes(c.data_size, 3), 2);
        ::unlink(dir.file("p1.txt").c_str());
        std::string p2 = read_file(dir.file("p2.txt"));
        ASSERT_GT(p2.size(), c.limit);

        ProgramRun run = run_batch_with_file_limit(dir.path, {"*.txt", "errs", "/d"}, c.limit);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.screen.ends_with("  File \"p2.txt\": \"BIG.BIN\" part 2 of 2\n" + kDiskFull + "\n"))
            << run.screen;
        EXPECT_EQ(run.screen.find("-> Copied"), std::string::npos);
        EXPECT_EQ(read_file(dir.file("p2.txt")), p2);
        EXPECT_TRUE(is_prefix(read_file(dir.file("errs/p2.txt")), p2));
    }
}

// Report write failures are not detected by the rules: the run goes on and
// every file is right; only the report stops where the disk did.
TEST(FullDisk, WhileWritingTheReportTheRunGoesOnAndFailsAtItsEnd) {
    ScratchDir dir;
    std::vector<std::string> data;
    for (int i = 0; i < 60; ++i) {
        data.push_back(test_bytes(100, 10 + i));
        write_target(dir, "t" + std::to_string(10 + i) + "_", "t" + std::to_string(10 + i) + ".bin", data.back(), 1);
    }
    ProgramRun run = run_batch_with_file_limit(dir.path, {"*.txt", "/d"}, 2000);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(
        run.screen.ends_with("ZEMA finished 60 files successfully.\n"
                             "**ERROR** Report file \"ZEMA.REP\" is incomplete.  Disk maybe full.\n"))
        << run.screen;
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(read_file(dir.file("t" + std::to_string(10 + i) + ".bin")), data[i]) << i;
        EXPECT_FALSE(file_exists_at(dir.file("t" + std::to_string(10 + i) + "_1.txt"))) << i;
    }
    std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_EQ(report.size(), 2000u);
    EXPECT_TRUE(report.starts_with("ZEMA Report File:  ZEMA started at "));
}

TEST(InputArticles, InputReplacedBetweenThePassesEndsTheRun) {
    struct Case {
        const char* what;
        void (*replace)(const std::string& path);
        bool needs_non_root;
    } cases[] = {
        {"by a folder",
         [](const std::string& p) {
             ::unlink(p.c_str());
             ::mkdir(p.c_str(), 0777);
         },
         false},
        {"by a link to nowhere",
         [](const std::string& p) {
             ::unlink(p.c_str());
             (void)::symlink("gone", p.c_str());
         },
         false},
        {"by a FIFO",
         [](const std::string& p) {
             ::unlink(p.c_str());
             ::mkfifo(p.c_str(), 0666);
         },
         false},
        {"made unreadable", [](const std::string& p) { ::chmod(p.c_str(), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_non_root && ::geteuid() == 0) continue;  // root reads every file
        ScratchDir dir;
        const std::string a_data = test_bytes(400, 4);
        write_target(dir, "a", "a.bin", a_data, 2);
        std::vector<std::string> kept = write_target(dir, "q", "b.bin", test_bytes(3000, 5), 2);
        write_file(dir.file("b.bin"), "an older file");
        std::string q1 = read_file(dir.file("q1.txt"));
        // The Replace question for b.bin holds the run while q2.txt changes.
        std::string q2 = dir.file("q2.txt");
        PtyStep answer{"Replace (Yes/No/Change Name)? ", "y"};
        answer.before_send = [q2, &c] { c.replace(q2); };
        ProgramRun run = run_in_pty(dir.path, {"*.txt", "/d", "/n"}, {answer});
        EXPECT_EQ(run.exit_code, 1) << run.screen;
        EXPECT_TRUE(run.screen.ends_with("**ERROR** Cannot open \"q2.txt\" for input!\n")) << run.screen;
        EXPECT_TRUE(run.mode_restored);
        EXPECT_EQ(read_file(dir.file("a.bin")), a_data);
        EXPECT_EQ(read_file(dir.file("q1.txt")), q1) << "the article of the unfinished target stays";
    }
}

TEST(ErrorFolder, FolderThatCannotTakeCopiesLeavesArticlesInPlace) {
    struct Case {
        const char* what;
        const char* folder;
        const char* reason;  // why each copy cannot be made
        bool needs_non_root;
    } cases[] = {
        {"its parent missing", "nope/errs", "No such file or directory", false},
        {"under a file", "afile/errs", "Not a directory", false},
        {"read-only", "ro", "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_non_root && ::geteuid() == 0) continue;  // root writes into every folder
        ScratchDir dir;
        write_file(dir.file("afile"), "a plain file");
        ASSERT_EQ(::mkdir(dir.file("ro").c_str(), 0555), 0);
        std::vector<std::string> names = write_target(dir, "p", "lost.bin", test_bytes(3000, 6), 3);
        ::unlink(dir.file("p3.txt").c_str());
        names.pop_back();
        std::vector<std::string> before = contents(dir, names);
        ProgramRun run = run_batch(dir.path, {"*.txt", c.folder, "/d"});
        EXPECT_EQ(run.exit_code, 2);
        const std::string prefix = std::string(c.folder) + "/";
        for (const std::string& name : names)
            EXPECT_NE(
                run.screen.find("**ERROR** Cannot open \"" + prefix + name + "\" for output!\n  " + c.reason + ".\n"),
                std::string::npos)
                << run.screen;
        EXPECT_TRUE(run.screen.ends_with("1 error(s) occured.\n")) << run.screen;
        EXPECT_EQ(contents(dir, names), before);
    }
}

TEST(OutputName, AlreadyTakenIsNeverWrittenOver) {
    struct Case {
        const char* what;
        const char* name;     // the begin line's name
        const char* message;  // what the program says about it
    } cases[] = {
        {"by a folder", "sub", "**ERROR** Cannot open \"sub\" for output!\n"},
        {"by an article", "a1.txt", "File \"a1.txt\" exists.  Replace (Yes/No/Change Name)? N\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
        write_file(dir.file("sub/inside"), "kept");
        std::vector<std::string> names = write_target(dir, "a", c.name, test_bytes(2000, 7), 2);
        std::vector<std::string> before = contents(dir, names);
        ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/k", "/d"});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.screen.find(c.message), std::string::npos) << run.screen;
        EXPECT_TRUE(run.screen.ends_with("1 error(s) occured.  Files with errors are in \"errs/\".\n"));
        EXPECT_EQ(read_file(dir.file("sub/inside")), "kept");
        EXPECT_EQ(contents(dir, names), before);
        for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read_file(dir.file("errs/" + names[i])), before[i]);
    }
}

TEST(Screen, OutputThatCannotBeWrittenChangesNothingElse) {
    struct Case {
        const char* what;
        ScreenKind kind;
    } cases[] = {
        {"closed", ScreenKind::Closed},
        {"full", ScreenKind::Full},
        {"reader gone", ScreenKind::ReaderGone},
        {"slow reader", ScreenKind::SlowReader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // Enough targets that the screen text fills a pipe several times over,
        // with every stream slot in use: inputs, a decoded file, the report, copies.
        std::vector<std::string> data;
        for (int i = 0; i < 400; ++i) {
            data.push_back(test_bytes(200, 100 + i));
            write_target(dir, "t" + std::to_string(1000 + i) + "_", "t" + std::to_string(1000 + i) + ".bin",
                         data.back(), 2);
        }
        ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
        write_target(dir, "x", "broken.bin", test_bytes(5000, 8), 3);
        ::unlink(dir.file("x2.txt").c_str());
        std::string x1 = read_file(dir.file("x1.txt"));

        ProgramRun run = run_batch_with_screen(dir.path, {"*.txt", "errs", "/d"}, c.kind);
        EXPECT_EQ(run.exit_code, 2) << run.screen.substr(0, 500);
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(read_file(dir.file("t" + std::to_string(1000 + i) + ".bin")), data[i]) << i;
        EXPECT_EQ(read_file(dir.file("errs/x1.txt")), x1);
        std::string report = read_file(dir.file("ZEMA.REP"));
        EXPECT_EQ(report.find("Please wait"), std::string::npos) << "screen text in the report";
        EXPECT_TRUE(report.ends_with("\n1 error(s) occured.  Files with errors are in \"errs/\".")) << report;
        if (c.kind == ScreenKind::SlowReader) {
            EXPECT_GT(run.screen.size(), 100000u);  // more than a pipe holds
            EXPECT_TRUE(run.screen.ends_with("1 error(s) occured.  Files with errors are in \"errs/\".\n"));
        } else {
            EXPECT_EQ(run.screen, "") << "nothing on standard error";
        }
    }
}

// Two targets: a.bin decodes, then b.bin already exists, so the Replace
// question holds the run in the middle of the decode pass.
struct HeldRun {
    ScratchDir dir;
    std::string a_data = test_bytes(400, 11);
    std::vector<std::string> b_names;
    std::vector<std::string> b_before;
    HeldRun() {
        write_target(dir, "a", "a.bin", a_data, 2);
        b_names = write_target(dir, "b", "b.bin", test_bytes(400, 12), 2);
        b_before = contents(dir, b_names);
        write_file(dir.file("b.bin"), "an older b.bin");
    }
    // Checks that a.bin was decoded (its articles taken by /d) and that b's
    // articles and the older b.bin are as they were.
    void expect_nothing_lost() {
        EXPECT_EQ(read_file(dir.file("a.bin")), a_data);
        EXPECT_FALSE(file_exists_at(dir.file("a1.txt")));
        EXPECT_EQ(contents(dir, b_names), b_before);
        EXPECT_EQ(read_file(dir.file("b.bin")), "an older b.bin");
    }
};

const char kHeldQuestion[] = "File \"b.bin\" exists.  Replace (Yes/No/Change Name)? ";

TEST(Signals, DuringTheDecodePassEndTheProgramAndRestoreTheTerminal) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        HeldRun held;
        ProgramRun run = run_in_pty(held.dir.path, {"*.txt", "/d"}, {{kHeldQuestion, "", sig}}, 20);
        EXPECT_EQ(run.signal, sig);
        EXPECT_TRUE(run.mode_restored);
        held.expect_nothing_lost();
    }
}

// The report is written in blocks; a signal that ends the run must still
// leave in it every line written before, report-only lines included, and
// then its own line.
TEST(Signals, LeaveTheReportWithEverythingWrittenBefore) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        HeldRun held;
        ProgramRun run = run_in_pty(held.dir.path, {"*.txt", "/d"}, {{kHeldQuestion, "", sig}}, 20);
        EXPECT_EQ(run.signal, sig);
        std::string report = read_file(held.dir.file("ZEMA.REP"));
        EXPECT_TRUE(report.starts_with("ZEMA Report File:  ZEMA started at ")) << report;
        const std::string written_before =
            "\n\nFile \"a1.txt\":  A.BIN part 1 of 2.\nFile \"a2.txt\":  A.BIN part 2 of 2."
            "\nFile \"b1.txt\":  B.BIN part 1 of 2.\nFile \"b2.txt\":  B.BIN part 2 of 2."
            "\nDecoding \"a1.txt\" part 1 of 2.\n  Begin of file \"a.bin\".\nDecoding \"a2.txt\" part 2 of 2."
            "\n  End   of file \"a.bin\".\nDecoding \"b1.txt\" part 1 of 2.\n**ERROR** Run stopped by a signal.";
        EXPECT_TRUE(report.ends_with(written_before)) << report;
        // Every line the screen shows for the report is in it.
        for (const char* line : {"Decoding \"a1.txt\" part 1 of 2.", "Decoding \"b1.txt\" part 1 of 2."})
            EXPECT_NE(run.screen.find(line), std::string::npos) << run.screen;
    }
}

TEST(Terminal, HangUpDuringTheDecodePassEndsTheProgram) {
    HeldRun held;
    PtyStep hang_up{kHeldQuestion, ""};
    hang_up.hang_up = true;
    ProgramRun run = run_in_pty(held.dir.path, {"*.txt", "/d"}, {hang_up}, 20);
    EXPECT_EQ(run.signal, SIGHUP);
    held.expect_nothing_lost();
}

TEST(Terminal, HangUpIgnoredMeansEveryLaterQuestionIsAnsweredNo) {
    HeldRun held;
    PtyStep hang_up{kHeldQuestion, ""};
    hang_up.hang_up = true;
    ProgramRun run = run_in_pty_ignoring_hangup(held.dir.path, {"*.txt", "/d"}, {hang_up}, 20);
    EXPECT_EQ(run.exit_code, 2);
    held.expect_nothing_lost();
    // The error-folder prompt, too, ends at once: no copies.
    std::string report = read_file(held.dir.file("ZEMA.REP"));
    EXPECT_TRUE(report.ends_with("\n1 error(s) occured.")) << report;
}

// An article saved under the name of the file it carries: after Yes to the
// Replace question the decoded file stands at the article's path, and /d
// must not take it for the article.
TEST(DeleteInputs, NeverTakesTheFileJustDecoded) {
    ScratchDir dir;
    const std::string data = test_bytes(700, 13);
    write_file(dir.file("notes.txt"), article("notes.txt (1/1)", uu_lines("notes.txt", data)));
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "/d", "/n"},
                                {{"File \"notes.txt\" exists.  Replace (Yes/No/Change Name)? ", "y"}});
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_TRUE(run.screen.ends_with("ZEMA finished 1 files successfully.\n")) << run.screen;
    EXPECT_EQ(read_file(dir.file("notes.txt")), data);
}

}  // namespace
