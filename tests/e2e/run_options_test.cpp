// Switches and questions of whole runs: /k /d /c /s, the error folder given,
// asked, refused or left empty, inputs that vanish or cannot be read, files
// the search must not count, and ESC during a run.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

const std::string kData = test_bytes(500, 2);
// With 45 bytes to a full line, 500 bytes give eleven full data lines and one of 5 bytes. Index 0
// is the begin line, 1 to 12 are data, and the closing "`" and "end" follow.
const std::vector<std::string> kLines = uu_lines("out.bin", kData);

// Cuts the encoded file after index 7: part 1 carries the begin line and seven data lines (315
// bytes), and any other k carries the remaining 185 bytes with the end. The total n and the name
// only change the subject, so a caller can claim parts that it never writes.
std::string part(int k, int n, std::string_view name = "out.bin") {
    std::string subject = std::string(name) + " (" + std::to_string(k) + "/" + std::to_string(n) + ")";
    if (k == 1) return article(subject, slice(kLines, 0, 8));
    return article(subject, slice(kLines, 8, kLines.size()));
}

// Makes a repeated part differ from the first post of it, so that /s asks.
const std::string kRepostLine = "A line the repost lacks.\n";

// A target that fails: its last part is missing.
void write_broken(const ScratchDir& dir, const std::string& prefix, const std::string& target) {
    // Encodes under the target's own name, so several broken targets can share a folder without
    // colliding. The prefix may contain a folder, as "in/a" gives in/a1.txt.
    std::vector<std::string> lines = uu_lines(target, kData);
    write_file(dir.file(prefix + "1.txt"), article(target + " (1/2)", slice(lines, 0, 8)));
}

TEST(RunOptions, KeepPartialKeepsTheBytesDecodedSoFar) {
    ScratchDir dir;
    write_file(dir.file("p1.txt"), part(1, 2));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/k", "/c"});
    EXPECT_EQ(run.exit_code, 2);
    // Seven full lines were decoded before the data ran out, so exactly 7 * 45 = 315 bytes must
    // remain. The kept file still counts as an error, hence exit code 2.
    EXPECT_EQ(read_file(dir.file("out.bin")), kData.substr(0, 7 * 45));
    EXPECT_NE(run.screen.find("1 error(s) occured.\n"), std::string::npos) << run.screen;
}

// Mixes one complete and one incomplete target in a single run, because deletion has to be decided
// per target: the failure of bad.bin must not save p1.txt and p2.txt, nor their success remove
// q1.txt.
TEST(RunOptions, DeleteRemovesInputsOfDecodedTargetsOnly) {
    ScratchDir dir;
    write_file(dir.file("p1.txt"), part(1, 2));
    write_file(dir.file("p2.txt"), part(2, 2));
    write_broken(dir, "q", "bad.bin");
    ProgramRun run = run_batch(dir.path, {"*.txt", "/d", "/c"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(read_file(dir.file("out.bin")), kData);
    EXPECT_FALSE(file_exists_at(dir.file("p1.txt")));
    EXPECT_FALSE(file_exists_at(dir.file("p2.txt")));
    EXPECT_TRUE(file_exists_at(dir.file("q1.txt"))) << "a failed target's article stays";
}

// Three articles feed a two-part target. Answering y drops the second copy of part 1 from the
// decoding, yet the file that held it still belongs to the finished target, so /d removes all
// three.
TEST(RunOptions, DeleteTakesAnIgnoredRepeatAlong) {
    ScratchDir dir;
    write_file(dir.file("p1.txt"), part(1, 2) + kRepostLine);
    write_file(dir.file("p1b.txt"), part(1, 2));
    write_file(dir.file("p2.txt"), part(2, 2));
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "/d", "/s", "/c"}, {{"Ignore (Yes/No)? ", "y"}});
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_NE(run.screen.find("part 1 already processed.  Ignore (Yes/No)? Y"), std::string::npos) << run.screen;
    EXPECT_EQ(read_file(dir.file("out.bin")), kData);
    for (const char* name : {"p1.txt", "p1b.txt", "p2.txt"}) EXPECT_FALSE(file_exists_at(dir.file(name))) << name;
}

TEST(RunOptions, RepeatAnsweredNoFailsTheTarget) {
    ScratchDir dir;
    write_file(dir.file("p1.txt"), part(1, 2) + kRepostLine);
    write_file(dir.file("p1b.txt"), part(1, 2));
    write_file(dir.file("p2.txt"), part(2, 2));
    // ESC goes first and must leave the question open. The screen then shows a single N directly
    // after the prompt, which comes from the second step's key.
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "/s", "/c"}, {{"Ignore (Yes/No)? ", "\x1b"}, {"", "n"}});
    EXPECT_NE(run.screen.find("Ignore (Yes/No)? N\n**ERROR** Too many or too few parts than expected."),
              std::string::npos)
        << run.screen;
    EXPECT_FALSE(file_exists_at(dir.file("out.bin")));
}

// No keys are supplied, so the N has to come from /b itself. Refusing the repeat fails the target
// just as a typed n does, which gives the one error.
TEST(RunOptions, BatchAnswersTheRepeatQuestionNo) {
    ScratchDir dir;
    write_file(dir.file("p1.txt"), part(1, 2) + kRepostLine);
    write_file(dir.file("p1b.txt"), part(1, 2));
    write_file(dir.file("p2.txt"), part(2, 2));
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "/s", "/b", "/c"}, {});
    EXPECT_NE(run.screen.find("Ignore (Yes/No)? N\n"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("1 error(s) occured."), std::string::npos);
}

// /c wins over an error folder named on the command line: errs exists and could take the copy, but
// must stay empty.
TEST(RunOptions, NoCopyWithC) {
    ScratchDir dir;
    mkdir(dir.file("errs").c_str(), 0777);
    write_broken(dir, "q", "bad.bin");
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/c"});
    EXPECT_FALSE(file_exists_at(dir.file("errs/q1.txt")));
    // The newline right after the full stop matters. When copies are made, the summary goes on
    // with a sentence naming the folder, so this text would not match.
    EXPECT_NE(run.screen.find("1 error(s) occured.\n"), std::string::npos) << run.screen;
}

TEST(ErrorFolder, AskedOnceTypedAndUsedForLaterTargets) {
    ScratchDir dir;
    mkdir(dir.file("errs").c_str(), 0777);
    write_broken(dir, "a", "first.bin");
    write_broken(dir, "b", "second.bin");
    // A single step answers a run with two failing targets, so the typed folder has to be
    // remembered for the second one.
    ProgramRun run = run_in_pty(dir.path, {"*.txt"}, {{"(ESC for no copy): ", "errs\r"}});
    EXPECT_EQ(run.exit_code, 2) << run.screen;
    EXPECT_EQ(read_file(dir.file("errs/a1.txt")), read_file(dir.file("a1.txt")));
    EXPECT_EQ(read_file(dir.file("errs/b1.txt")), read_file(dir.file("b1.txt")));
    size_t first = run.screen.find("Please enter Error Directory");
    // Searching from one character past the first hit finds only a second prompt.
    EXPECT_EQ(run.screen.find("Please enter Error Directory", first + 1), std::string::npos) << "asked once";
    // The folder was typed as "errs" but is reported as "errs/", so the slash is added by the
    // program.
    EXPECT_NE(run.screen.find("2 error(s) occured.  Files with errors are in \"errs/\"."), std::string::npos);
}

TEST(ErrorFolder, EscapeAtThePromptMeansNoCopies) {
    ScratchDir dir;
    write_broken(dir, "a", "first.bin");
    write_broken(dir, "b", "second.bin");
    // One ESC has to settle the matter for both targets, as no second answer is available. The
    // summary then names no folder.
    ProgramRun run = run_in_pty(dir.path, {"*.txt"}, {{"(ESC for no copy): ", "\x1b"}});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.screen.find("2 error(s) occured.\n"), std::string::npos) << run.screen;
}

TEST(ErrorFolder, EmptyEntryCopiesIntoTheCurrentFolder) {
    ScratchDir dir;
    mkdir(dir.file("in").c_str(), 0777);
    // The input sits in a subfolder so that its copy in the current folder is a different file.
    // With the input in the current folder, source and copy would be the same.
    write_broken(dir, "in/a", "first.bin");
    ProgramRun run = run_in_pty(dir.path, {"in/*.txt"}, {{"(ESC for no copy): ", "\r"}});
    EXPECT_EQ(read_file(dir.file("a1.txt")), read_file(dir.file("in/a1.txt"))) << run.screen;
    EXPECT_NE(run.screen.find("Files with errors are in \"\"."), std::string::npos) << run.screen;
}

// The prompt is still printed under /b, but the line ends at once without an entry. The summary
// without a folder sentence shows that this counts as no copy, unlike an empty entry made with
// Enter.
TEST(ErrorFolder, BatchWithoutFolderShowsThePromptAndCopiesNothing) {
    ScratchDir dir;
    write_broken(dir, "a", "first.bin");
    ProgramRun run = run_batch(dir.path, {"*.txt", "/b"});
    EXPECT_NE(run.screen.find("Please enter Error Directory (ESC for no copy): \n"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("1 error(s) occured.\n"), std::string::npos);
}

TEST(ErrorFolder, GivenWithOrWithoutSlash) {
    // Both spellings must lead to the same path, errs/a1.txt, with exactly one slash. Each round
    // gets a fresh folder, so a copy left by the first cannot satisfy or disturb the second.
    for (const char* given : {"errs", "errs/"}) {
        ScratchDir dir;
        mkdir(dir.file("errs").c_str(), 0777);
        write_broken(dir, "a", "first.bin");
        ProgramRun run = run_batch(dir.path, {"*.txt", given});
        EXPECT_NE(run.screen.find("-> Copied to \"errs/a1.txt\""), std::string::npos) << given << run.screen;
        EXPECT_TRUE(file_exists_at(dir.file("errs/a1.txt"))) << given;
    }
}

TEST(ErrorFolder, TheInputFolderItselfIsNotCopiedOnto) {
    ScratchDir dir;
    write_broken(dir, "a", "first.bin");
    std::string before = read_file(dir.file("a1.txt"));
    // "." makes the destination ./a1.txt, which is the input under another spelling. Comparing the
    // names as text would miss that, and opening the copy for writing would empty the article
    // being copied.
    ProgramRun run = run_batch(dir.path, {"*.txt", "."});
    EXPECT_NE(run.screen.find("  File \"a1.txt\": \"FIRST.BIN\" part 1 of 2  -> Already in \"./a1.txt\""),
              std::string::npos)
        << run.screen;
    EXPECT_EQ(read_file(dir.file("a1.txt")), before);
}

TEST(ErrorFolder, ExistingCopyBringsTheReplaceQuestion) {
    ScratchDir dir;
    mkdir(dir.file("errs").c_str(), 0777);
    write_broken(dir, "a", "first.bin");
    write_file(dir.file("errs/a1.txt"), "older copy");
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs"});
    EXPECT_NE(run.screen.find("File \"errs/a1.txt\" exists.  Replace (Yes/No)? N\n"), std::string::npos) << run.screen;
    // The N protects a copy that is already there, so its old content has to survive although the
    // target failed again.
    EXPECT_EQ(read_file(dir.file("errs/a1.txt")), "older copy");
}

TEST(InputArticles, ReportFileIsCountedButNotOpened) {
    ScratchDir dir;
    write_file(dir.file("p1.txt"), part(1, 2));
    write_file(dir.file("p2.txt"), part(2, 2));
    mkdir(dir.file("sub").c_str(), 0777);
    // The subject announces a complete one-part target, so reading this file would lead to a
    // decoding attempt. The absence of "Decoding" below therefore shows that its content was left
    // alone, while the count of 1 shows that the name was matched. The hidden file beside it
    // matches *.* too but adds nothing to the count.
    write_file(dir.file("sub/zema.rep"), "Subject: x.zip (1/1)\n");
    write_file(dir.file("sub/.hidden"), "Subject: y.zip (1/1)\n");
    ProgramRun run = run_batch(dir.path, {"sub/*.*", "/n"});
    EXPECT_NE(run.screen.find("Analyzing \"zema.rep\""), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("ZEMA finished 1 files successfully."), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find("Decoding"), std::string::npos);
}

TEST(InputArticles, HiddenFilesAndFoldersAreNotCounted) {
    ScratchDir dir;
    write_file(dir.file("p1.txt"), part(1, 2));
    write_file(dir.file("p2.txt"), part(2, 2));
    // A hidden second copy of part 2 and a folder whose name fits the pattern are the two decoys.
    // Counting either would raise the total above 2.
    write_file(dir.file(".p3.txt"), part(2, 2));
    mkdir(dir.file("folder.txt").c_str(), 0777);
    ProgramRun run = run_batch(dir.path, {"*.txt"});
    EXPECT_NE(run.screen.find("ZEMA finished 2 files successfully."), std::string::npos) << run.screen;
}

TEST(InputArticles, UnreadableInputIsAFatalError) {
    ScratchDir dir;
    write_file(dir.file("p1.txt"), part(1, 2));
    chmod(dir.file("p1.txt").c_str(), 0);
    // Permission bits do not stop root from opening a file, so with root's rights the chmod above
    // would have no effect and the error would not appear.
    ProgramRun run = run_batch_unprivileged(dir.path, {"*.txt"});
    EXPECT_NE(run.screen.find("**ERROR** Cannot open \"p1.txt\" for input!"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("There were 1 fatal error(s).  Some files are not handled properly!"), std::string::npos);
    // The run reaches its end and reports the fatal error in the summary, so the code is 2. An
    // input that vanishes between the passes stops the run with 1 instead.
    EXPECT_EQ(run.exit_code, 2);
}

TEST(InputArticles, InputRemovedBetweenThePassesEndsTheRun) {
    ScratchDir dir;
    // This older file is what raises the Replace question when part 1 starts writing, which gives
    // the test a fixed point at which to act.
    write_file(dir.file("out.bin"), "an older file");
    write_file(dir.file("p1.txt"), part(1, 2));
    write_file(dir.file("p2.txt"), part(2, 2));
    // The Replace question during the decode pass holds the run while p2.txt goes away.
    std::string p2 = dir.file("p2.txt");
    PtyStep answer{"Replace (Yes/No/Change Name)? ", "y"};
    // Runs after the question has appeared and before the y goes out, so p2.txt was present for
    // the analysis and is gone when decoding reaches it.
    answer.before_send = [p2] { unlink(p2.c_str()); };
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "/n"}, {answer});
    EXPECT_EQ(run.exit_code, 1) << run.screen;
    EXPECT_NE(run.screen.find("**ERROR** Cannot open \"p2.txt\" for input!"), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find("ZEMA finished"), std::string::npos);
}

TEST(InputArticles, ShellExpandedListWithErrorFolder) {
    ScratchDir dir;
    mkdir(dir.file("news").c_str(), 0777);
    mkdir(dir.file("errs").c_str(), 0777);
    write_file(dir.file("news/p1.txt"), part(1, 2));
    write_file(dir.file("news/p2.txt"), part(2, 2));
    write_broken(dir, "news/q", "bad.bin");
    // The inputs come as separate names, as a shell passes them after expanding a pattern, so the
    // program has to tell that the fourth name is the error folder and not another article.
    ProgramRun run = run_batch(dir.path, {"news/p1.txt", "news/p2.txt", "news/q1.txt", "errs", "/d"});
    EXPECT_EQ(run.exit_code, 2) << run.screen;
    EXPECT_EQ(read_file(dir.file("out.bin")), kData);
    EXPECT_FALSE(file_exists_at(dir.file("news/p1.txt")));
    EXPECT_TRUE(file_exists_at(dir.file("errs/q1.txt")));
    // The failed article is copied, not moved: even with /d it remains in the input folder as
    // well.
    EXPECT_TRUE(file_exists_at(dir.file("news/q1.txt")));
}

TEST(InputArticles, EscapeDuringTheRunEndsIt) {
    ScratchDir dir;
    // Thousands of small files keep the analysis busy long enough for the key to arrive while it
    // is still running. The names run from n10000.txt to n12999.txt, and none holds a subject, so
    // there is nothing to decode.
    for (int i = 0; i < 3000; ++i) write_file(dir.file("n" + std::to_string(10000 + i) + ".txt"), "no subject here\n");
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "/c"}, {{"Please wait.  Analyzing", "\x1b"}});
    // Only the last 400 characters are shown on failure, since the status output of so many files
    // would bury the useful end.
    EXPECT_EQ(run.exit_code, 1) << run.screen.substr(run.screen.size() > 400 ? run.screen.size() - 400 : 0);
    EXPECT_NE(run.screen.find("ESC key pressed.  Exiting...\n"), std::string::npos);
    EXPECT_TRUE(run.mode_restored);
    EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("ESC key pressed.  Exiting..."), std::string::npos);
}

}  // namespace
