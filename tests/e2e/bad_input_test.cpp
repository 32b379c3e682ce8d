// Bad command lines and bad inputs get a clear message and never a crash:
// arguments of many kilobytes, patterns whose folder does not exist, binary
// files among the articles, and a folder of more than 65,535 files, where
// the 16-bit counters wrap and nothing else breaks.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "run/options.h"
#include "support/articles.h"
#include "support/program.h"

namespace {

// Runs the real program in scratch folders on arguments and files it cannot use, then checks the
// exit code, the end of the screen and what is left on disk. In these runs 0 means no counted
// error, even when nothing matched, 1 goes with the usage text, and 2 means that at least one
// target failed. Input that was not decoded must come through unchanged, so the tests read it back
// and compare it.
const std::string kClear = "\r" + std::string(78, ' ') + "\r";

// The wording has no singular: one file gives "ZEMA finished 1 files successfully."
std::string finished(unsigned files) {
    return kClear + "ZEMA finished " + std::to_string(files) + " files successfully.\n";
}

TEST(LongArguments, AreTakenWhole) {
    ScratchDir dir;
    std::vector<std::string> lines = uu_lines("t.bin", "hello\n");
    // With only part 1 of 2 present the target can never be completed, so a run that gets as far
    // as this article reports one error.
    write_file(dir.file("p1.txt"), article("t.bin (1/2)", slice(lines, 0, 2)));  // part 2 is missing
    const std::string long_folder = std::string(10000, 'e');
    // The cases share one folder and run in order, each on the same p1.txt. Three outcomes are
    // expected: a pattern too long to match finds nothing and is no error, an error folder too
    // long to open costs one error, and arguments that make no sense bring up the usage text.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit_code;
        std::string tail;  // how the screen ends
    } cases[] = {
        {"a pattern in a folder whose name is too long", {std::string(9000, 'd') + "/*.txt", "/n"}, 0, finished(0)},
        {"a pattern name too long", {std::string(9000, 'p') + "*", "/n"}, 0, finished(0)},
        {"an error folder too long to open",
         {"*.txt", long_folder, "/n"},
         2,
         "**ERROR** Cannot open \"" + long_folder + "/p1.txt\" for output!\n  File name too long.\n" + kClear +
             "1 error(s) occured.\n"},
        {"a long switch counts by its first letters",
         {"*.txt", "/c" + std::string(5000, 'x'), "/n"},
         2,
         kClear + "1 error(s) occured.\n"},
        {"a long unknown switch", {"*.txt", "/" + std::string(5000, 'x')}, 1, USAGE_TEXT},
        {"many plain arguments that are no files", std::vector<std::string>(3000, "nofile"), 1, USAGE_TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run = run_batch(dir.path, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        // Only the end is compared, and a failure prints at most the last 400 bytes. The offset
        // stops at 0 because size() - 400 would wrap on a shorter screen and substr would throw.
        EXPECT_TRUE(run.screen.ends_with(c.tail))
            << run.screen.substr(run.screen.size() > 400 ? run.screen.size() - 400 : 0);
        // Checked after every case, since a changed or deleted article would also spoil the cases
        // that follow.
        EXPECT_EQ(read_file(dir.file("p1.txt")), article("t.bin (1/2)", slice(lines, 0, 2)));
    }
}

TEST(Patterns, FolderThatIsMissingOrNoFolderMatchesNothing) {
    ScratchDir dir;
    write_file(dir.file("afile"), "a plain file");
    // Gives the pattern "in" a real folder to name: it exists, yet it must not count as a file
    // found.
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0777), 0);
    for (const char* pattern :
         {"nope/*.txt", "nope/deeper/x.txt", "/nonexistent-zema-folder/*.txt", "afile/*.txt", "in", "*/afile", ""}) {
        SCOPED_TRACE(pattern);
        ProgramRun run = run_batch(dir.path, {pattern, "/n"});
        EXPECT_EQ(run.exit_code, 0);
        // Compared whole, so a pattern without a match may add no warning or error line between
        // the banner and the sum.
        EXPECT_EQ(run.screen, banner_text() + "\n\n" + finished(0));
    }
}

TEST(BinaryInputs, FailTheirTargetsAndAreCopiedByteForByte) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    const std::string noise = test_bytes(300000, 21);
    // Between them these have no bytes at all, a million bytes without a line end, a run of NULs,
    // and noise in different places: from the first byte, after a begin line, in the name on that
    // line, in the subject and behind a 0x1A byte.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.txt", ""},
        {"noise.txt", noise},
        {"nuls.txt", std::string(5000, '\0')},
        {"one-line.txt", std::string(1000000, 'M')},
        {"subject-then-noise.txt", "Subject: x.bin (1/1)\r\n\r\nbegin 644 x.bin\r\n" + noise.substr(0, 20000)},
        {"control-name.txt", "Subject: y.bin (1/1)\n\nbegin 644 \001\177\377y\nM" + noise.substr(100, 60) + "\n"},
        {"high-subject.txt", "Subject: \xff\xfe\x80.\x81 (\xb2/\xb3)\n\n" + noise.substr(0, 999)},
        {"ctrl-z.txt", "Subject: z.bin (1/1)\n\x1a" + noise.substr(0, 999)},
    };
    for (const auto& [name, content] : files) write_file(dir.file(name), content);

    ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/d"});
    EXPECT_EQ(run.exit_code, 2);
    // The error count equals the number of files, 8, so each file has to fail as a target of its
    // own and none may be skipped or joined to another.
    EXPECT_TRUE(run.screen.ends_with(kClear + std::to_string(files.size()) +
                                     " error(s) occured.  Files with errors are in \"errs/\".\n"))
        << run.screen.substr(run.screen.size() > 400 ? run.screen.size() - 400 : 0);
    std::string report = read_file(dir.file("ZEMA.REP"));
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(dir.file(name)), content);
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to a million raw bytes.
        EXPECT_TRUE(read_file(dir.file("errs/" + name)) == content);
        EXPECT_NE(report.find("\nFile \"" + name + "\":  "), std::string::npos);
    }
    // No output of a failed target is left behind.
    size_t entries = 0;
    // Each comparison adds 0 or 1, which counts everything but the error folder. Eight articles
    // and the report make 9; a partly written x.bin would make it 10.
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.path().filename() != "errs";
    EXPECT_EQ(entries, files.size() + 1) << "the articles and ZEMA.REP";
}

// 65,536 articles without a subject and one good one: the counters of files
// found and of failed targets wrap as 16-bit counters do, the NONAME numbers
// run through NONAME.65535 to NONAME.000, and the good article is decoded.
TEST(ManyFiles, SixteenBitCountersWrapAndNothingElseBreaks) {
    ScratchDir dir;
    const std::string stray = "no subject here\n";
    // One more than a 16-bit counter can hold, so the failures alone bring it back to 0; the good
    // article then makes 65,537 files found, which shows as 1.
    for (unsigned i = 0; i < 65536; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%05u.txt", i);
        write_file(dir.file(name), stray);
    }
    const std::string data = test_bytes(1000, 22);
    write_file(dir.file("good.txt"), article("good.bin (1/1)", uu_lines("good.bin", data)));

    ProgramRun run = run_batch(dir.path, {"*.txt", "/c", "/d", "/n"}, 120);
    // A failed target otherwise gives 2, but the wrapped count of failures is 0, and so is the
    // exit code.
    EXPECT_EQ(run.exit_code, 0);
    // 65,537 files found and 65,536 failed targets show as 1 and 0.
    EXPECT_TRUE(run.screen.ends_with(finished(1))) << run.screen.substr(run.screen.size() - 400);
    EXPECT_NE(run.screen.find("Cannot find the part number from \"s65535.txt\"."), std::string::npos);
    EXPECT_EQ(read_file(dir.file("good.bin")), data);
    EXPECT_FALSE(file_exists_at(dir.file("good.txt")));
    size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) left += e.path().extension() == ".txt";
    // Of the 65,537 articles only good.txt is gone. Counting by extension keeps the decoded
    // good.bin out of the sum.
    EXPECT_EQ(left, 65536u);
    EXPECT_EQ(read_file(dir.file("s65535.txt")), stray);
}

}  // namespace
