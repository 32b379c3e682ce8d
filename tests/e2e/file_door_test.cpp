// Articles read through the one door to the file system: guards against an
// open that fails for an article the user may read but does not own, whose
// access time the run may not keep, at one thread (the pass opens every
// article itself) as at many (the workers open them ahead).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

TEST(FileDoor, ArticlesOfAnotherOwnerAreRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as another owner than its articles'";
    const std::string data = test_bytes(500, 7);
    const std::vector<std::string> lines = uu_lines("out.bin", data);
    ScratchDir articles;  // stays root's, readable by all
    ASSERT_EQ(::chmod(articles.path.c_str(), 0755), 0);
    write_file(articles.file("p1.txt"), article("out.bin (1/2)", slice(lines, 0, 8)));
    write_file(articles.file("p2.txt"), article("out.bin (2/2)", slice(lines, 8, lines.size())));
    for (const char* name : {"p1.txt", "p2.txt"}) ASSERT_EQ(::chmod(articles.file(name).c_str(), 0644), 0);
    ScratchDir dir;
    ProgramRun run = run_batch_unprivileged(dir.path, {articles.file("*.txt")});
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(read_file(dir.file("out.bin")), data);
}

}  // namespace
