// The whole program with /m over mailbox files. Guards against a message
// lost, merged with its neighbour or decoded from the wrong bytes (archives
// written by Python's mailbox module and by formail, LF and CR LF, with
// quoted "From " lines, uuencoded parts by sharutils and yEnc parts by
// python3-yenc), a discussion message taken for a part, a short last part
// taken for discussion, an error copy that is not the message as it stands
// in the archive, a mailbox deleted by /d, a mailbox that changed between
// the passes taken for success, and any change to a run without /m.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/articles.h"
#include "support/program.h"

namespace {

const std::string kTools = std::string(ZEMA_SOURCE_DIR) + "/tests/tools";

// Makes news.mbox, uu.bin and y.bin in `dir` with the mail tool `tool`.
void make_archive(const ScratchDir& dir, const std::string& tool, const std::string& ends) {
    std::string command = "/usr/bin/python3 '" + kTools + "/mbox_posts.py' '" + dir.path + "' " + tool + " " + ends;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(::mkdir(dir.file("orig").c_str(), 0755), 0);
    for (const char* name : {"uu.bin", "y.bin"})
        ASSERT_EQ(::rename(dir.file(name).c_str(), dir.file(std::string("orig/") + name).c_str()), 0);
}

bool tools_present() {
    for (const char* check : {"/usr/bin/python3 -c 'import yenc' 2>/dev/null", "command -v formail >/dev/null",
                              "command -v uuencode >/dev/null"}) {
        if (std::system(check) != 0) return false;
    }
    return true;
}

#define REQUIRE_TOOLS()                                                             \
    do {                                                                            \
        if (!tools_present()) {                                                     \
            const char* why =                                                       \
                "needs python3-yenc, procmail and sharutils: sudo apt-get install " \
                "python3-yenc procmail sharutils";                                  \
            if (std::getenv("CI") != nullptr) FAIL() << why;                        \
            GTEST_SKIP() << why;                                                    \
        }                                                                           \
    } while (0)

const char* const kFiled =
    "\nFile \"news.mbox:1\":  no encoded data."
    "\nFile \"news.mbox:2\":  UU.BIN part 1 of 3."
    "\nFile \"news.mbox:3\":  no encoded data."
    "\nFile \"news.mbox:4\":  UU.BIN part 2 of 3."
    "\nFile \"news.mbox:5\":  y.bin part 1 of 2 (yEnc)."
    "\nFile \"news.mbox:6\":  UU.BIN part 3 of 3."
    "\nFile \"news.mbox:7\":  no encoded data."
    "\nFile \"news.mbox:8\":  y.bin part 2 of 2 (yEnc).";

// Archives as real mail tools write them, at every checking level: the
// discussion passed over, the parts found (the last uuencoded one holds only
// its last data line and "end"), both files decoded byte for byte.
TEST(Mailbox, ArchivesOfRealMailToolsDecode) {
    REQUIRE_TOOLS();
    for (const char* tool : {"python", "formail"}) {
        for (const char* ends : {"lf", "crlf"}) {
            for (const char* level : {"/b", "/r1", "/r2"}) {
                SCOPED_TRACE(std::string(tool) + " " + ends + " " + level);
                ScratchDir dir;
                make_archive(dir, tool, ends);
                const std::string box = read_file(dir.file("news.mbox"));
                ProgramRun run = run_batch(dir.path, {"news.mbox", "/m", "/y", "/d", level});
                EXPECT_EQ(run.exit_code, 0);
                EXPECT_TRUE(run.screen.ends_with("ZEMA finished 8 files successfully.\n")) << run.screen;
                EXPECT_EQ(read_file(dir.file("uu.bin")), read_file(dir.file("orig/uu.bin")));
                EXPECT_EQ(read_file(dir.file("y.bin")), read_file(dir.file("orig/y.bin")));
                std::string report = read_file(dir.file("ZEMA.REP"));
                EXPECT_NE(report.find(kFiled), std::string::npos) << report;
                EXPECT_NE(report.find("\nDecoding \"news.mbox:6\" part 3 of 3.\n  End   of file \"uu.bin\"."),
                          std::string::npos);
                EXPECT_EQ(read_file(dir.file("news.mbox")), box) << "/d leaves a mailbox alone";
            }
        }
    }
}

// Without /m a mailbox is one article, as any other file.
TEST(Mailbox, WithoutTheSwitchIsOneArticle) {
    REQUIRE_TOOLS();
    ScratchDir dir;
    make_archive(dir, "python", "lf");
    ProgramRun run = run_batch(dir.path, {"news.mbox", "/b"});
    EXPECT_EQ(run.exit_code, 2);
    std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_NE(report.find("\nFile \"news.mbox\":  "), std::string::npos) << report;
    EXPECT_EQ(report.find("news.mbox:"), std::string::npos) << report;
    EXPECT_TRUE(run.screen.ends_with("1 error(s) occured.\n")) << run.screen;
}

// The messages of a small archive, each as it stands in the file.
struct Archive {
    std::vector<std::string> messages;
    std::string bytes() const {
        std::string all;
        for (const std::string& m : messages) all += m;
        return all;
    }
};

std::string message(const std::string& subject, const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string text = "From poster@example.org Mon Jan  1 00:00:00 2026" + eol + "Subject: " + subject + eol + eol;
    for (const std::string& line : lines) text += line + eol;
    return text + eol;
}

// A failed target's messages are copied alone, byte for byte, under their
// names; the parts of a file may be spread over a mailbox and article files;
// /d takes the article files of a decoded file but never the mailbox.
TEST(Mailbox, CopiesSpreadPartsAndDelete) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0755), 0);
    const std::string good = test_bytes(3000, 3);
    const std::string bad = test_bytes(3000, 4);
    std::vector<std::string> g = uu_lines("good.bin", good);
    std::vector<std::string> b = uu_lines("bad.bin", bad);
    Archive box;
    box.messages.push_back(message("talk", {">From a line in the body, quoted", ">>From me"}));
    box.messages.push_back(message("good.bin (2/2)", slice(g, 30, g.size())));
    box.messages.push_back(message("bad.bin (1/3)", slice(b, 0, 20), "\r\n"));
    box.messages.push_back(message("bad.bin (3/3)", slice(b, 40, b.size())) + std::string("\x1a tail\n"));
    write_file(dir.file("in/box.mbox"), box.bytes());
    write_file(dir.file("in/g1.txt"), article("good.bin (1/2)", slice(g, 0, 30)));
    ProgramRun run = run_batch(dir.path, {"in/*", "errs", "/m", "/d"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(read_file(dir.file("good.bin")), good);
    EXPECT_FALSE(file_exists_at(dir.file("in/g1.txt")));
    EXPECT_EQ(read_file(dir.file("in/box.mbox")), box.bytes());
    EXPECT_FALSE(file_exists_at(dir.file("bad.bin")));
    EXPECT_EQ(read_file(dir.file("errs/box.mbox:3")), box.messages[2]);
    EXPECT_EQ(read_file(dir.file("errs/box.mbox:4")), box.messages[3]);
    EXPECT_NE(run.screen.find("  File \"box.mbox:3\": \"BAD.BIN\" part 1 of 3  -> Copied to \"errs/box.mbox:3\"\n"),
              std::string::npos)
        << run.screen;
    EXPECT_TRUE(run.screen.ends_with("1 error(s) occured.  Files with errors are in \"errs/\".\n")) << run.screen;
    std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_NE(report.find("\nFile \"box.mbox:1\":  no encoded data.\nFile \"box.mbox:2\":  GOOD.BIN part 2 of 2."),
              std::string::npos)
        << report;
}

// A mailbox cut short while a question holds the run: a message whose range
// is gone cannot be opened, which ends the run as for an article file.
TEST(Mailbox, ChangedBetweenThePassesEndsTheRun) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
    std::vector<std::string> a = uu_lines("a.bin", test_bytes(500, 5));
    std::vector<std::string> z = uu_lines("z.bin", test_bytes(500, 6));
    Archive box;
    box.messages.push_back(message("a.bin (1/1)", a));
    box.messages.push_back(message("z.bin (1/1)", z));
    write_file(dir.file("in/box.mbox"), box.bytes());
    write_file(dir.file("a.bin"), "an older a.bin");
    std::string path = dir.file("in/box.mbox");
    size_t keep = box.messages[0].size();
    PtyStep answer{"File \"a.bin\" exists.  Replace (Yes/No/Change Name)? ", "n"};
    answer.before_send = [path, keep] { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(keep)), 0); };
    ProgramRun run = run_in_pty(dir.path, {"in/box.mbox", "/m", "/n", "/c"}, {answer});
    EXPECT_EQ(run.exit_code, 1) << run.screen;
    EXPECT_TRUE(run.screen.ends_with("**ERROR** Cannot open \"in/box.mbox:2\" for input!\n")) << run.screen;
    EXPECT_EQ(read_file(dir.file("a.bin")), "an older a.bin");
}

}  // namespace
