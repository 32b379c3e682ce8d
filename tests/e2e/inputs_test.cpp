// Where the inputs come from, end to end: guards against an input directory
// lost from the pattern, a length limit on paths, shell-expanded names sorted
// wrongly, and a file counted twice when two arguments name it, or when a
// file system tells it apart by where it was reached from.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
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

// On an overlay whose upper layer lies on another file system than its lower
// one, a lower file's device differs from its folder's: a file and a link to
// it beside it must still be one input. The overlay is mounted in a private
// mount namespace of this test process, which the program run shares.
TEST(FileIdentity, LinkAndFileAreOneInputOnEveryFileSystem) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("lower").c_str(), 0755), 0);
    write_file(dir.file("lower/a.txt"), article("t1.bin"));
    ASSERT_EQ(::symlink("a.txt", dir.file("lower/link.txt").c_str()), 0);
    ProgramRun plain = run_batch(dir.file("lower"), {"*.txt", "/b", "/n"});
    EXPECT_TRUE(plain.screen.ends_with(finished(1))) << plain.screen;
    ::unlink(dir.file("lower/t1.bin").c_str());

    for (const char* d : {"up", "merged"}) ASSERT_EQ(::mkdir(dir.file(d).c_str(), 0755), 0);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace can be made here (needs root or user namespaces)";
    ASSERT_EQ(::mount("none", dir.file("up").c_str(), "tmpfs", 0, nullptr), 0);
    ASSERT_EQ(::mkdir(dir.file("up/u").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("up/w").c_str(), 0755), 0);
    std::string options =
        "lowerdir=" + dir.file("lower") + ",upperdir=" + dir.file("up/u") + ",workdir=" + dir.file("up/w");
    if (::mount("overlay", dir.file("merged").c_str(), "overlay", 0, options.c_str()) != 0)
        GTEST_SKIP() << "no overlay file system can be mounted here";
    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(::stat(dir.file("merged").c_str(), &folder), 0);
    ASSERT_EQ(::stat(dir.file("merged/a.txt").c_str(), &file), 0);
    EXPECT_NE(folder.st_dev, file.st_dev) << "the overlay shows the case to guard against";
    ProgramRun run = run_batch(dir.file("merged"), {"*.txt", "/b", "/n"});
    EXPECT_TRUE(run.screen.ends_with(finished(1))) << run.screen;
    ::umount2(dir.file("merged").c_str(), MNT_DETACH);
    ::umount2(dir.file("up").c_str(), MNT_DETACH);
}

}  // namespace
