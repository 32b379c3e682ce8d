// The whole program over folders of articles: the outcome of a target by the
// shape of its parts, the error folder, /d /k /c /s, and the exact screen and
// report of a clean and a failed run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

// 500 bytes at 45 to a uuencoded line give 11 * 45 = 495 and a last line of 5. With the begin
// line, the zero-length line and the end line that makes 12 + 3 = 15 entries in kLines, and the
// slice bounds below depend on that count.
const std::string kData = test_bytes(500, 1);                        // 11 full lines and a short one
const std::vector<std::string> kLines = uu_lines("foo.bin", kData);  // 15 lines

// Part k of 3 of the encoding of foo.bin: begin + 4 lines, 5 lines, the rest.
std::vector<std::string> part_lines(int k) {
    // The slices are half-open and meet without overlap: 4 * 45 = 180 bytes, 5 * 45 = 225, then 45
    // + 45 + 5 = 95 with the two closing lines, 500 in all. The begin line is only in part 1 and
    // the end line only in part 3.
    switch (k) {
        case 1: return slice(kLines, 0, 5);
        case 2: return slice(kLines, 5, 10);
        default: return slice(kLines, 10, kLines.size());
    }
}

// The total is only what the Subject announces. Cases make it disagree with the number of articles
// written to provoke the part-count error.
std::string subject(int part, int total) {
    return "foo.bin (" + std::to_string(part) + "/" + std::to_string(total) + ")";
}

// One folder of articles and what a run over it must do. The files of a case all belong to one
// target, so a failing case counts as exactly one error however many articles it has.
struct OutcomeCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> extra_args;
    bool succeeds;
    // Matched as a substring of the screen. It must not be null, because the test reads its first
    // character to see whether there is anything to look for.
    const char* message;  // expected on the screen, or empty
};

std::vector<OutcomeCase> outcome_cases() {
    // The Subject's numbers and the body are chosen separately, so a(2, 4, 2) is the proper second
    // part under a wrong total.
    auto a = [](int k, int n, int content) { return article(subject(k, n), part_lines(content)); };
    // Everything from the sixth line on, end line included, so that a second article can complete
    // the data while the Subject still promises a third.
    std::vector<std::string> all_in_two = slice(kLines, 5, kLines.size());
    // In this table the count error belongs to the sets that contain both the begin and the end
    // line but whose numbering does not add up. Sets that lack part 1 or the last part give the
    // other message, since their decode never runs from begin to end.
    const char* wrong = "**ERROR** Too many or too few parts than expected.";
    const char* unended = "**ERROR** Decoding did not end properly.";
    // In the /s case a2.txt carries an additional line on purpose: with /s a repeat with identical
    // data is passed over silently, and the question expected here would not come up. Without a
    // terminal that question is answered N, so the target fails.
    return {
        {"all parts", {{"a1.txt", a(1, 3, 1)}, {"a2.txt", a(2, 3, 2)}, {"a3.txt", a(3, 3, 3)}}, {}, true, ""},
        {"end line before the last part",
         {{"a1.txt", a(1, 3, 1)},
          {"a2.txt", article(subject(2, 3), all_in_two)},
          {"a3.txt", article(subject(3, 3), {"just text"})}},
         {},
         true,
         ""},
        {"part 1 missing", {{"a2.txt", a(2, 3, 2)}, {"a3.txt", a(3, 3, 3)}}, {}, false, unended},
        {"a gap", {{"a1.txt", a(1, 3, 1)}, {"a3.txt", a(3, 3, 3)}}, {}, false, wrong},
        {"last part missing", {{"a1.txt", a(1, 3, 1)}, {"a2.txt", a(2, 3, 2)}}, {}, false, unended},
        {"fewer parts than announced",
         {{"a1.txt", a(1, 3, 1)}, {"a2.txt", article(subject(2, 3), all_in_two)}},
         {},
         false,
         wrong},
        {"an extra part",
         {{"a1.txt", a(1, 3, 1)},
          {"a2.txt", a(2, 3, 2)},
          {"a3.txt", a(3, 3, 3)},
          {"a4.txt", article(subject(4, 3), {"x"})}},
         {},
         false,
         wrong},
        {"another total", {{"a1.txt", a(1, 3, 1)}, {"a2.txt", a(2, 4, 2)}, {"a3.txt", a(3, 3, 3)}}, {}, false, wrong},
        {"a repeated part without /s",
         {{"a1.txt", a(1, 3, 1)}, {"a2.txt", a(2, 3, 2)}, {"a2b.txt", a(2, 3, 2)}, {"a3.txt", a(3, 3, 3)}},
         {},
         false,
         wrong},
        {"a repeated part with /s, no terminal",
         {{"a1.txt", a(1, 3, 1)},
          {"a2.txt", a(2, 3, 2) + "A line the repost lacks.\n"},
          {"a2b.txt", a(2, 3, 2)},
          {"a3.txt", a(3, 3, 3)}},
         {"/s"},
         false,
         "File \"a2.txt\": \"FOO.BIN\" part 2 already processed.  Ignore (Yes/No)? N\n"},
        {"the engine fails",
         {{"a1.txt", a(1, 3, 1)},
          {"a2.txt", article(subject(2, 3), {kLines[5], "Mxx", kLines[6]})},
          {"a3.txt", a(3, 3, 3)}},
         {},
         false,
         "**ERROR** Extraneous uuencode text found at line #9\n"},
        {"part 0 of 0", {{"a0.txt", article("foo.bin (0/0)", kLines)}}, {}, true, ""},
        {"no part number, whole file",
         {{"one.txt", article("foo.bin", kLines)}},
         {},
         true,
         "Cannot find the part number"},
    };
}

class Outcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, DecidesTheTarget) {
    const OutcomeCase& c = GetParam();
    ScratchDir dir;
    // The folder is there in the succeeding cases too, since every case names it on the command
    // line.
    mkdir(dir.file("errs").c_str(), 0777);
    for (const auto& [name, content] : c.files) write_file(dir.file(name), content);
    // The pattern comes first, the error folder second, and the switches of the case follow.
    std::vector<std::string> args{"*.txt", "errs"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    ProgramRun run = run_batch(dir.path, args);
    // A failed target gives exit code 2, not 1; the run itself still goes through to its closing
    // line.
    EXPECT_EQ(run.exit_code, c.succeeds ? 0 : 2) << run.screen;
    if (*c.message != '\0') {
        EXPECT_NE(run.screen.find(c.message), std::string::npos) << run.screen;
    }
    if (c.succeeds) {
        EXPECT_EQ(read_file(dir.file("foo.bin")), kData);
        EXPECT_NE(run.screen.find("ZEMA finished"), std::string::npos) << run.screen;
    } else {
        EXPECT_FALSE(file_exists_at(dir.file("foo.bin"))) << "the partial output is removed";
        // The count is of targets, not articles: four files of one failed target still read "1
        // error(s)".
        EXPECT_NE(run.screen.find("1 error(s) occured.  Files with errors are in \"errs/\"."), std::string::npos)
            << run.screen;
        // Every article of the failed target is copied, including the surplus or repeated one and
        // those that decoded without trouble.
        for (const auto& [name, content] : c.files) EXPECT_EQ(read_file(dir.file("errs/" + name)), content) << name;
    }
    // Checked after success and failure alike: no case passes /d, so the inputs must stay
    // unchanged.
    for (const auto& [name, content] : c.files) EXPECT_EQ(read_file(dir.file(name)), content) << "input kept";
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and requires the
// names to be unique. Two descriptions that differ only in punctuation would therefore collide:
// "with /s, no" becomes "with__s__no".
INSTANTIATE_TEST_SUITE_P(Shapes, Outcome, ::testing::ValuesIn(outcome_cases()), [](const auto& info) {
    std::string n;
    // The cast matters because isalnum is undefined for a negative char value.
    for (const char* p = info.param.what; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// Blanks the current line and returns to its start, so the next message overwrites the last one.
// Only carriage returns are used, so progress stays on one row.
const std::string kClear = "\r" + std::string(78, ' ') + "\r";

TEST(WholeRun, CleanThreePartRunScreenAndReport) {
    ScratchDir dir;
    for (int k = 1; k <= 3; ++k)
        write_file(dir.file("a" + std::to_string(k) + ".txt"), article(subject(k, 3), part_lines(k)));
    ProgramRun run = run_batch(dir.path, {"*.txt"});
    ASSERT_EQ(run.exit_code, 0);
    std::string screen = banner_lines();
    // All articles are analyzed before the first is decoded, hence two loops and not one that
    // alternates.
    for (int k = 1; k <= 3; ++k) screen += kClear + "Please wait.  Analyzing \"a" + std::to_string(k) + ".txt\"...";
    for (int k = 1; k <= 3; ++k)
        screen += kClear + "Decoding \"a" + std::to_string(k) + ".txt\" part " + std::to_string(k) +
                  " of 3.  Writing \"foo.bin\"";
    screen += kClear + "ZEMA finished 3 files successfully.\n";
    EXPECT_EQ(run.screen, screen);
    // The start time is masked because it differs from run to run. Report entries begin with a
    // newline instead of ending with one, so the file ends without one. The target appears in
    // capitals, the output file as its begin line spells it.
    EXPECT_EQ(mask_time(read_file(dir.file("ZEMA.REP"))),
              "ZEMA Report File:  ZEMA started at Www Mmm DD hh:mm:ss YYYY\n"
              "\nFile \"a1.txt\":  FOO.BIN part 1 of 3."
              "\nFile \"a2.txt\":  FOO.BIN part 2 of 3."
              "\nFile \"a3.txt\":  FOO.BIN part 3 of 3."
              "\nDecoding \"a1.txt\" part 1 of 3."
              "\n  Begin of file \"foo.bin\"."
              "\nDecoding \"a2.txt\" part 2 of 3."
              "\nDecoding \"a3.txt\" part 3 of 3."
              "\n  End   of file \"foo.bin\"."
              "\nZEMA finished 3 files successfully.");
    EXPECT_EQ(read_file(dir.file("foo.bin")), kData);
}

// Part 2 is left out. The begin and end lines are both present, so what fails is the part count.
TEST(WholeRun, FailedRunScreenAndReport) {
    ScratchDir dir;
    mkdir(dir.file("errs").c_str(), 0777);
    write_file(dir.file("a1.txt"), article(subject(1, 3), part_lines(1)));
    write_file(dir.file("a3.txt"), article(subject(3, 3), part_lines(3)));
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs"});
    ASSERT_EQ(run.exit_code, 2);
    // The error text starts on a new line after the last progress message and is not wiped;
    // clearing resumes only before the closing line.
    std::string screen = banner_lines() + kClear + "Please wait.  Analyzing \"a1.txt\"..." + kClear +
                         "Please wait.  Analyzing \"a3.txt\"..." + kClear +
                         "Decoding \"a1.txt\" part 1 of 3.  Writing \"foo.bin\"" + kClear +
                         "Decoding \"a3.txt\" part 3 of 3.\n"
                         "**ERROR** Too many or too few parts than expected.\n"
                         "  Parts found: 1, 3 of 3; missing 2.\n"
                         "  File \"a1.txt\": \"FOO.BIN\" part 1 of 3  -> Copied to \"errs/a1.txt\"\n"
                         "  File \"a3.txt\": \"FOO.BIN\" part 3 of 3  -> Copied to \"errs/a3.txt\"\n" +
                         kClear + "1 error(s) occured.  Files with errors are in \"errs/\".\n";
    EXPECT_EQ(run.screen, screen);
    // There is no "End   of file" entry, although part 3 carries the end line: the error takes its
    // place.
    EXPECT_EQ(mask_time(read_file(dir.file("ZEMA.REP"))),
              "ZEMA Report File:  ZEMA started at Www Mmm DD hh:mm:ss YYYY\n"
              "\nFile \"a1.txt\":  FOO.BIN part 1 of 3."
              "\nFile \"a3.txt\":  FOO.BIN part 3 of 3."
              "\nDecoding \"a1.txt\" part 1 of 3."
              "\n  Begin of file \"foo.bin\"."
              "\nDecoding \"a3.txt\" part 3 of 3."
              "\n**ERROR** Too many or too few parts than expected."
              "\n  Parts found: 1, 3 of 3; missing 2."
              "\n  File \"a1.txt\": \"FOO.BIN\" part 1 of 3  -> Copied to \"errs/a1.txt\""
              "\n  File \"a3.txt\": \"FOO.BIN\" part 3 of 3  -> Copied to \"errs/a3.txt\""
              "\n1 error(s) occured.  Files with errors are in \"errs/\".");
    EXPECT_FALSE(file_exists_at(dir.file("foo.bin")));
}

// The copy in the error folder is what a user repairs by hand: the article
// as it came, CR LF, byte 26 and what follows it included.
TEST(ErrorFolder, CopyIsTheArticleByteForByte) {
    ScratchDir dir;
    mkdir(dir.file("errs").c_str(), 0777);
    std::string crlf;
    for (const std::string& line : part_lines(1)) crlf += line + "\r\n";
    // Byte 26 stands both right after the data and again near the end, so a copy that stopped at
    // either one, or that turned CR LF into LF, would differ from a1.
    const std::string a1 = "Subject: " + subject(1, 3) + "\r\n\r\n" + crlf + "\x1a" + "text after it\r\n\x1a\n";
    write_file(dir.file("a1.txt"), a1);
    // With part 2 absent the target must fail, which is what causes the copies to be made.
    write_file(dir.file("a3.txt"), article(subject(3, 3), part_lines(3)));
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs"});
    ASSERT_EQ(run.exit_code, 2);
    EXPECT_NE(run.screen.find("  File \"a1.txt\": \"FOO.BIN\" part 1 of 3  -> Copied to \"errs/a1.txt\"\n"),
              std::string::npos)
        << run.screen;
    EXPECT_EQ(read_file(dir.file("errs/a1.txt")), a1);
    EXPECT_EQ(read_file(dir.file("errs/a3.txt")), read_file(dir.file("a3.txt")));
}

// Byte 26 ends an article's text wherever the bytes were read: a Subject
// line behind it is never found, also in an article larger than a block that
// a worker began reading ahead (30 small articles before it let the workers
// get there first); run_batch compares the run at one thread and at eight.
TEST(TextEnd, SubjectBehindCtrlZIsNotRead) {
    ScratchDir dir;
    // Two-digit numbers keep the names in order, and "a" sorts before "z", so all 30 complete
    // one-part articles precede z.txt.
    for (int i = 10; i < 40; ++i) {
        const std::string name = "x" + std::to_string(i) + ".bin";
        write_file(dir.file("a" + std::to_string(i) + ".txt"),
                   article(name + " (1/1)", uu_lines(name, test_bytes(100, i))));
    }
    // Each line is 52 characters plus the digits of its number, so it takes 3592 lines to pass
    // 200000. They look like headers and no blank line intervenes, so a reader that went past byte
    // 26 would still be in the header when it met the Subject.
    std::string filler;
    for (int i = 0; filler.size() < 200000; ++i)
        filler += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'y') + "\n";
    write_file(dir.file("z.txt"), "Path: x\n\x1a\n" + filler + "Subject: late.bin (1/1)\n\nhello\n");
    ProgramRun run = run_batch(dir.path, {"*.txt", "/c"});
    // The text of z.txt ends after its Path line and leaves nothing to decode, so that target
    // fails while the small ones succeed.
    EXPECT_EQ(run.exit_code, 2);
    const std::string report = read_file(dir.file("ZEMA.REP"));
    // The assumed name proves the point: had the late Subject been read, the entry would name
    // late.bin.
    EXPECT_NE(report.find("File \"z.txt\":  NONAME.001 part 1 of 1 assumed."), std::string::npos) << report;
}

// A name from a begin line keeps every dot; a failed target's output goes
// under the name it was written as.
TEST(OutputNames, KeepTheirDots) {
    for (const char* name : {"a.b.c.zip", "linux-2.0.tar.gz", ".x.y", "a..b"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        // Only the begin line carries the name under test. The Subjects say "whole" and
        // "part.bin", so an output with the dotted name can only have come from the begin line.
        std::vector<std::string> lines = uu_lines(name, kData);
        write_file(dir.file("whole.txt"), article("whole (1/1)", lines));
        write_file(dir.file("p1.txt"), article("part.bin (1/2)", slice(lines, 0, 5)));
        ProgramRun run = run_batch(dir.path, {"*.txt", "/b", "/n"});
        EXPECT_EQ(run.screen.find("**WARNING**"), std::string::npos) << run.screen;
        // p1.txt writes to the same name and fails for want of its second part, yet the complete
        // file must be what remains.
        EXPECT_EQ(read_file(dir.file(name)), kData);
        ::unlink(dir.file(name).c_str());
        ::unlink(dir.file("whole.txt").c_str());
        // With the output and whole.txt gone, only the incomplete target is left, so a file found
        // afterwards could only be its partial output.
        run = run_batch(dir.path, {"*.txt", "/b", "/n"});
        EXPECT_NE(run.screen.find("**ERROR** Decoding did not end properly."), std::string::npos) << run.screen;
        EXPECT_FALSE(file_exists_at(dir.file(name)));
    }
}

}  // namespace
