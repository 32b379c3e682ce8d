// Whole runs where reading ahead could change what the user sees. Guards
// against bytes read ahead that outlive what the run itself did to the file:
// an article of a later target replaced by a decoded file (Yes at the
// Replace question), with the article still ahead in the window or beyond
// it, read while the run still wrote it; that file taken by /d; a failed
// target's output removed or kept (/k) where the article stood; an article
// the user changed while a question waited. Also against an error copy that
// hangs on an article the decode pass passed over (a repeat ignored), ESC in
// the decode pass that leaves workers behind, and a run on one core that
// differs from one on many. The terminal runs here run at one thread and at
// eight through CTest's two passes; the batch runs compare both themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

const std::string kClear = "\r" + std::string(78, ' ') + "\r";

std::string part_name(const char* prefix, size_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02zu.txt", prefix, k);
    return name;
}

// Writes `data` as the target `subject_name` carrying the file `name`, split
// evenly into `parts` articles prefix01.txt, prefix02.txt, ...; part
// `missing` (1-based) is left out. Returns the names written.
std::vector<std::string> write_parts(const ScratchDir& dir, const char* prefix, const std::string& subject_name,
                                     const std::string& name, const std::string& data, size_t parts,
                                     size_t missing = 0) {
    std::vector<std::string> lines = uu_lines(name, data);
    std::vector<std::string> names;
    for (size_t k = 1; k <= parts; ++k) {
        if (k == missing) continue;
        names.push_back(part_name(prefix, k));
        std::string subject = subject_name + " (" + std::to_string(k) + "/" + std::to_string(parts) + ")";
        write_file(dir.file(names.back()),
                   article(subject, slice(lines, (k - 1) * lines.size() / parts, k * lines.size() / parts)));
    }
    return names;
}

bool is_prefix(const std::string& part, const std::string& whole) { return whole.compare(0, part.size(), part) == 0; }

// How the run finds the articles, which all lead into the folder it writes in.
enum class Reach {
    Here,           // "*.txt"
    ByAnotherPath,  // "../<this folder>/*.txt"
    ThroughALink,   // "in/*.txt", A's parts in in/ beside a link in/b1.txt to ../b1.txt
};

struct ReplacedCase {
    const char* what;
    size_t a_parts;
    size_t a_missing;  // a part of A left out, so that A fails; 0: none
    std::vector<std::string> args;
    Reach reach = Reach::Here;
};

void PrintTo(const ReplacedCase& c, std::ostream* os) { *os << c.what; }

class ArticleReplacedByTheRun : public ::testing::TestWithParam<ReplacedCase> {};

// Target A's begin line names b1.txt, the article of the later target B, and
// A's decoded bytes are themselves an article for B. After Yes at the Replace
// question B is decoded from what A wrote, as a run with one thread does.
// With 70 parts, b1.txt is beyond the window when the question is answered
// and comes into it while A is still being written.
TEST_P(ArticleReplacedByTheRun, LaterTargetReadsWhatTheRunWrote) {
    const ReplacedCase& c = GetParam();
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    const std::string b_data = test_bytes(20000, 31);
    const std::string new_b1 = article("b.bin (1/1)", uu_lines("b.bin", b_data));
    const std::string old_b1 = article("b.bin (1/1)", uu_lines("b.bin", test_bytes(900, 32)));
    const bool linked = c.reach == Reach::ThroughALink;
    if (linked) {
        ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0777), 0);
        ASSERT_EQ(::symlink("../b1.txt", dir.file("in/b1.txt").c_str()), 0);
    }
    std::vector<std::string> a_names =
        write_parts(dir, linked ? "in/a" : "a", "a.dat", "b1.txt", new_b1, c.a_parts, c.a_missing);
    write_file(dir.file("b1.txt"), old_b1);
    const bool keep = std::find(c.args.begin(), c.args.end(), "/k") != c.args.end();
    const bool remove = std::find(c.args.begin(), c.args.end(), "/d") != c.args.end();

    std::string pattern = "*.txt";
    if (c.reach == Reach::ByAnotherPath)
        pattern = "../" + std::filesystem::path(dir.path).filename().string() + "/*.txt";
    if (linked) pattern = "in/*.txt";
    std::vector<std::string> args{pattern, "errs", "/n"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = run_in_pty(dir.path, args, {{"File \"b1.txt\" exists.  Replace (Yes/No/Change Name)? ", "y"}});
    const std::string tail = run.screen.substr(run.screen.size() > 600 ? run.screen.size() - 600 : 0);
    EXPECT_TRUE(run.mode_restored);

    if (c.a_missing == 0) {
        EXPECT_EQ(run.exit_code, 0) << tail;
        EXPECT_NE(run.screen.find(kClear + "Decoding \"b1.txt\" part 1 of 1.  Writing \"b.bin\""), std::string::npos)
            << tail;
        EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished " + std::to_string(a_names.size() + 1) +
                                         " files successfully.\n"))
            << tail;
        EXPECT_TRUE(read_file(dir.file("b.bin")) == b_data) << "B decoded from the article A wrote";
        EXPECT_EQ(file_exists_at(dir.file("b1.txt")), !remove);
        if (!remove) {
            EXPECT_TRUE(read_file(dir.file("b1.txt")) == new_b1);
        }
        for (const std::string& name : a_names) EXPECT_EQ(file_exists_at(dir.file(name)), !remove) << name;
    } else if (!keep) {
        // A's partial output goes, and with it B's article.
        EXPECT_EQ(run.exit_code, 1) << tail;
        EXPECT_TRUE(run.screen.ends_with("**ERROR** Cannot open \"b1.txt\" for input!\n")) << tail;
        EXPECT_FALSE(file_exists_at(dir.file("b1.txt")));
        EXPECT_FALSE(file_exists_at(dir.file("b.bin")));
    } else {
        // A's partial output stays as B's article, which now ends early: B
        // fails too, and its copy is what stands at b1.txt.
        EXPECT_EQ(run.exit_code, 2) << tail;
        EXPECT_TRUE(run.screen.ends_with(kClear + "2 error(s) occured.  Files with errors are in \"errs/\".\n"))
            << tail;
        std::string partial = read_file(dir.file("b1.txt"));
        EXPECT_TRUE(!partial.empty() && partial.size() < new_b1.size() && is_prefix(partial, new_b1));
        EXPECT_TRUE(read_file(dir.file("errs/b1.txt")) == partial) << "the copy of B's article as it stands";
        if (file_exists_at(dir.file("b.bin"))) {
            EXPECT_TRUE(is_prefix(read_file(dir.file("b.bin")), b_data));
        }
    }
    if (c.a_missing != 0) {
        for (const std::string& name : a_names)
            EXPECT_TRUE(read_file(dir.file("errs/" + name)) == read_file(dir.file(name))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ArticleReplacedByTheRun,
                         ::testing::Values(ReplacedCase{"InTheWindow", 2, 0, {}},
                                           ReplacedCase{"BeyondTheWindow", 70, 0, {}},
                                           ReplacedCase{"TakenByDeleteInputs", 70, 0, {"/d"}},
                                           ReplacedCase{"PartialOutputRemoved", 70, 60, {}},
                                           ReplacedCase{"PartialOutputKept", 70, 60, {"/k"}},
                                           ReplacedCase{"FolderByAnotherPath", 70, 0, {}, Reach::ByAnotherPath},
                                           ReplacedCase{"ThroughALink", 70, 0, {}, Reach::ThroughALink}),
                         [](const auto& info) { return std::string(info.param.what); });

// While the Replace question for b.bin waits, the user writes another
// b2.txt. Whichever way the question is answered, the decode goes on from
// the new b2.txt.
TEST(ArticleChangedWhileAsked, TheNewBytesAreDecoded) {
    struct Case {
        const char* what;
        std::vector<PtyStep> steps;  // the last one's before_send changes b2.txt
        const char* output;
    };
    const std::string question = "File \"b.bin\" exists.  Replace (Yes/No/Change Name)? ";
    Case cases[] = {
        {"Yes", {{question, "y"}}, "b.bin"},
        {"Change Name", {{question, "c"}, {"Please type in the new name: ", "new.bin\r"}}, "new.bin"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string first = test_bytes(45 * 40, 33);
        const std::string second = test_bytes(1000, 34);
        const std::string changed = test_bytes(1000, 35);
        std::vector<std::string> lines = uu_lines("b.bin", first + second);
        std::vector<std::string> other = uu_lines("b.bin", first + changed);
        write_file(dir.file("b1.txt"), article("b.bin (1/2)", slice(lines, 0, 41)));
        write_file(dir.file("b2.txt"), article("b.bin (2/2)", slice(lines, 41, lines.size())));
        // Other targets after b.bin keep the workers busy reading ahead.
        for (int i = 0; i < 100; ++i)
            write_parts(dir, ("c" + std::to_string(100 + i)).c_str(), "c" + std::to_string(100 + i) + ".bin",
                        "c" + std::to_string(100 + i) + ".bin", test_bytes(300, 36 + i), 1);
        write_file(dir.file("b.bin"), "an older b.bin");
        const std::string b2 = dir.file("b2.txt");
        const std::string new_b2 = article("b.bin (2/2)", slice(other, 41, other.size()));
        c.steps.back().before_send = [b2, new_b2] { write_file(b2, new_b2); };
        ProgramRun run = run_in_pty(dir.path, {"*.txt", "/n"}, c.steps);
        EXPECT_EQ(run.exit_code, 0) << run.screen.substr(0, 2000);
        EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 102 files successfully.\n"))
            << run.screen.substr(run.screen.size() > 600 ? run.screen.size() - 600 : 0);
        EXPECT_TRUE(read_file(dir.file(c.output)) == first + changed);
        EXPECT_TRUE(run.mode_restored);
    }
}

// The second part 1 is passed over at the question (Yes: ignore it), so the
// decode pass never opens it; the target then fails, and the error copy
// opens every article of it, the one passed over too.
TEST(RunsWithReadAhead, ArticlePassedOverIsCopiedLater) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    // The repeat filed first is large, so that the window is full while the pass works on it.
    const std::string data = test_bytes(45 * 50000, 37);
    std::vector<std::string> lines = uu_lines("big.bin", data);
    write_file(dir.file("p1b.txt"), article("big.bin (1/3)", slice(lines, 0, 40000)));
    write_file(dir.file("p1.txt"), article("big.bin (1/3)", slice(lines, 0, 5)));
    write_file(dir.file("p2.txt"), article("big.bin (2/3)", slice(lines, 40000, 45000)));
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "errs", "/s", "/n"}, {{"Ignore (Yes/No)? ", "y"}});
    EXPECT_EQ(run.exit_code, 2) << run.screen;
    EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured.  Files with errors are in \"errs/\".\n"))
        << run.screen;
    for (const char* name : {"p1b.txt", "p1.txt", "p2.txt"}) {
        EXPECT_NE(run.screen.find(std::string("-> Copied to \"errs/") + name + "\"\n"), std::string::npos) << name;
        EXPECT_TRUE(read_file(dir.file(std::string("errs/") + name)) == read_file(dir.file(name))) << name;
    }
    EXPECT_FALSE(file_exists_at(dir.file("big.bin")));
}

// Enough targets that the decode pass outlasts the ESC by far.
TEST(RunsWithReadAhead, EscapeDuringTheDecodePassEndsIt) {
    ScratchDir dir;
    constexpr int kTargets = 10000;
    for (int i = 0; i < kTargets; ++i) {
        std::string name = "t" + std::to_string(10000 + i);
        write_file(dir.file(name + ".txt"), article(name + ".bin (1/1)", uu_lines(name + ".bin", test_bytes(300, i))));
    }
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "/n"}, {{"Decoding \"", "\x1b"}}, 120);
    const std::string tail = run.screen.substr(run.screen.size() > 400 ? run.screen.size() - 400 : 0);
    EXPECT_EQ(run.exit_code, 1) << tail;
    EXPECT_TRUE(run.screen.ends_with("\nESC key pressed.  Exiting...\n")) << tail;
    EXPECT_TRUE(run.mode_restored);
    EXPECT_FALSE(file_exists_at(dir.file("t" + std::to_string(10000 + kTargets - 1) + ".bin")))
        << "the run went on after ESC";
}

// Pinned to one core, as under taskset -c 0: the run at eight threads
// (seven workers sharing the core with the pass) and the run at one give the
// same screen and folder (the comparison is run_batch's own).
TEST(RunsWithReadAhead, OneCore) {
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);

    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    unsigned failed = 0;
    for (size_t i = 0; i < 40; ++i) {
        std::string name = "t" + std::to_string(10 + i);
        size_t parts = 2 + i % 4;
        size_t missing = i % 7 == 3 ? parts : 0;  // the last part
        failed += missing != 0;
        write_parts(dir, name.c_str(), name + ".bin", name + ".bin", test_bytes(3000 + 700 * i, 50 + i), parts,
                    missing);
    }
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/d"});
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.screen.ends_with(kClear + std::to_string(failed) +
                                     " error(s) occured.  Files with errors are in \"errs/\".\n"))
        << run.screen.substr(run.screen.size() > 400 ? run.screen.size() - 400 : 0);
}

}  // namespace
