// Where the inputs come from, end to end: guards against an input directory
// lost from the pattern, a length limit on paths, shell-expanded names sorted
// wrongly, and a file counted twice when two arguments name it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/program.h"

namespace {

// A complete one-part article carrying `target` ("hello\n").
std::string article(const std::string& target) {
    return "Subject: " + target + " (1/1)\n\nbegin 644 " + target + "\n&:&5L;&\\*\n`\nend\n";
}

std::string finished(unsigned files) {
    return "\r" + std::string(78, ' ') + "\rZEMA finished " + std::to_string(files) + " files successfully.\n";
}

class Inputs : public ::testing::Test {
protected:
    ScratchDir dir_;
    void SetUp() override {
        ASSERT_EQ(::mkdir(dir_.file("news").c_str(), 0755), 0);
        write_file(dir_.file("news/part1.txt"), article("t1.bin"));
        write_file(dir_.file("news/part2.txt"), article("t2.bin"));
        write_file(dir_.file("news/other.txt"), article("t3.bin"));
        write_file(dir_.file("a.uue"), article("t4.bin"));
        write_file(dir_.file("b.uue"), article("t5.bin"));
    }
    void expect_files(const std::vector<std::string>& args, unsigned files) {
        ProgramRun run = run_batch(dir_.path, args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.screen.ends_with(finished(files))) << run.screen;
        // What was decoded goes, so that the next run finds no file to replace.
        for (int i = 1; i <= 6; ++i) ::unlink(dir_.file("t" + std::to_string(i) + ".bin").c_str());
    }
};

TEST_F(Inputs, PatternDirectoryIsTheInputDirectory) {
    expect_files({"news/part?.txt", "/b"}, 2);
    expect_files({"news/PART?.TXT", "/b", "/n"}, 2);
    expect_files({dir_.path + "/news/part?.txt", "/b", "/n"}, 2);
    expect_files({"news/part1.txt", "/b", "/n"}, 1);
    expect_files({"missing/*.txt", "/b", "/n"}, 0);
}

TEST_F(Inputs, NoPathLengthLimit) {
    std::string deep = "news";
    while (deep.size() < 600) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(::mkdir(dir_.file(deep).c_str(), 0755), 0);
    }
    write_file(dir_.file(deep + "/" + std::string(200, 'p') + ".txt"), article("t6.bin"));
    expect_files({dir_.path + "/" + deep + "/*.txt", "/b", "/n"}, 1);
    expect_files({deep + "/*.txt", "/b", "/n", std::string(300, 'e')}, 1);
}

TEST_F(Inputs, ShellExpandedNames) {
    expect_files({"a.uue", "b.uue", "/b", "/n"}, 2);
    expect_files({"a.uue", "b.uue", "ERR", "/b", "/n"}, 2);
    expect_files({"news/part1.txt", "news/part2.txt", "a.uue", "b.uue", "/b", "/n"}, 4);
}

TEST_F(Inputs, FileNamedTwiceIsTakenOnce) {
    ASSERT_EQ(::symlink("a.uue", dir_.file("link.uue").c_str()), 0);
    ASSERT_EQ(::link(dir_.file("b.uue").c_str(), dir_.file("hard.uue").c_str()), 0);
    expect_files({"a.uue", "./a.uue", "b.uue", "/b", "/n"}, 2);
    expect_files({"*.uue", "/b", "/n"}, 2);
    expect_files({"*.uue", "a.uue", "/b", "/n"}, 2);
}

}  // namespace
