// Output files created ahead of the decode pass, as the user meets them. At
// more than one thread a thread of its own creates the outputs of the
// targets to come; none of that may show: a question finds in the folder only
// what the run made so far, an existing output brings its question, and a
// file that cannot be created fails, each at its place. Each test runs the
// program itself at one thread and at eight and compares the two.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;

std::string target(int i) { return "t" + std::to_string(100 + i); }

// `count` one-part targets t100.bin, t101.bin, ... in t100.txt, t101.txt, ...
void write_targets(const ScratchDir& dir, int count) {
    for (int i = 0; i < count; ++i)
        write_file(dir.file(target(i) + ".txt"),
                   article(target(i) + ".bin (1/1)", uu_lines(target(i) + ".bin", test_bytes(300 + i, 60 + i))));
}

// The names of the folder's .bin entries.
std::set<std::string> outputs(const ScratchDir& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path))
        if (e.path().extension() == ".bin") names.insert(e.path().filename().string());
    return names;
}

struct Seen {
    ProgramRun run;
    std::string report;
    std::set<std::string> while_asked;  // the .bin entries while the question waited
    std::set<std::string> after;
};

// 300 targets; t150.bin stands already (the Replace question, answered Yes)
// and t250.bin is a folder (no file can be created there); no error copies.
Seen run_with_question_and_failure(const char* threads) {
    RunThreads set(threads);
    ScratchDir dir;
    write_targets(dir, 300);
    write_file(dir.file("t150.bin"), "an older t150.bin");
    EXPECT_EQ(::mkdir(dir.file("t250.bin").c_str(), 0777), 0);
    Seen seen;
    PtyStep answer{"File \"t150.bin\" exists.  Replace (Yes/No/Change Name)? ", "y"};
    answer.before_send = [&seen, &dir] { seen.while_asked = outputs(dir); };
    seen.run = run_in_pty(dir.path, {"*.txt", "/c"}, {answer});
    seen.report = mask_time(read_file(dir.file("ZEMA.REP")));
    seen.after = outputs(dir);
    EXPECT_TRUE(read_file(dir.file("t151.bin")) == test_bytes(351, 111));
    return seen;
}

}  // namespace

TEST(OutputsCreatedAhead, QuestionAndCreationFailureInTheirPlaces) {
    Seen one = run_with_question_and_failure("1");
    Seen many = run_with_question_and_failure("8");
    std::set<std::string> made_before_the_question{"t250.bin"};
    for (int i = 0; i <= 50; ++i) made_before_the_question.insert(target(i) + ".bin");
    EXPECT_EQ(one.while_asked, made_before_the_question);
    EXPECT_EQ(many.while_asked, made_before_the_question) << "a file created ahead was in sight at the question";
    EXPECT_EQ(many.run.screen, one.run.screen);
    EXPECT_EQ(many.report, one.report);
    EXPECT_EQ(many.after, one.after);
    EXPECT_EQ(many.after.size(), 300u);
    EXPECT_EQ(many.run.exit_code, 2);
    // The failure stands between the targets around it.
    const std::string& screen = many.run.screen;
    const size_t failure = screen.find("**ERROR** Cannot open \"t250.bin\" for output!");
    ASSERT_NE(failure, std::string::npos) << screen.substr(0, 2000);
    EXPECT_LT(screen.find("Decoding \"t250.txt\""), failure);
    EXPECT_GT(screen.find("Decoding \"t251.txt\""), failure);
}

// Targets whose outputs are never opened under the name the analysis found in
// their bytes, or never opened at all (a part missing), or named as an input
// that a later target reads: the folder afterwards is as the run at one
// thread leaves it (run_batch compares the two), with no file created ahead
// left behind.
TEST(OutputsCreatedAhead, NothingLeftBehind) {
    ScratchDir dir;
    write_targets(dir, 200);
    // Byte 26 ends the text before the begin line: the engine never sees the
    // name the analysis found in the raw bytes.
    std::vector<std::string> body{"\x1a"};
    for (const std::string& line : uu_lines("t120.bin", test_bytes(500, 7))) body.push_back(line);
    write_file(dir.file("t120.txt"), article("t120.bin (1/1)", body));
    // Part 1 of 2 missing: the target fails before its output is opened.
    std::vector<std::string> lines = uu_lines("t130.bin", test_bytes(4500, 8));
    write_file(dir.file("t130.txt"), article("t130.bin (2/2)", slice(lines, lines.size() / 2, lines.size())));
    // An output named as an article that a later target still reads.
    lines = uu_lines("t190.txt", test_bytes(500, 9));
    write_file(dir.file("t140.txt"), article("t140.bin (1/1)", lines));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/n"});
    EXPECT_EQ(run.exit_code, 2) << run.screen.substr(0, 2000);
    EXPECT_FALSE(file_exists_at(dir.file("t120.bin")));
    EXPECT_FALSE(file_exists_at(dir.file("t130.bin")));
}

// A process that may open few files: what the threads hold open ahead (files
// created ahead or early, articles over a block opened ahead) leaves the run
// the descriptors it needs, also those it was handed open at the start, and
// it decodes every target as at one thread. Small articles, six to a target;
// one-part targets in articles over a block; and many small one-part targets.
TEST(OutputsCreatedAhead, FewOpenFilesAllowed) {
    struct Corpus {
        int targets;
        size_t parts;
        size_t bytes;
    };
    struct Limit {
        size_t open_files;
        size_t inherited;  // open at the start
    };
    for (const Corpus& corpus : {Corpus{300, 6, 3000}, Corpus{90, 1, 200000}, Corpus{3000, 1, 500}}) {
        for (const Limit& limit : {Limit{30, 0}, Limit{150, 0}, Limit{300, 0}, Limit{1024, 700}}) {
            SCOPED_TRACE(std::to_string(corpus.bytes) + " bytes, " + std::to_string(limit.open_files) + " files, " +
                         std::to_string(limit.inherited) + " open");
            ScratchDir dir;
            for (int i = 0; i < corpus.targets; ++i) {
                const std::vector<std::string> lines = uu_lines(target(i) + ".bin", test_bytes(corpus.bytes, 60 + i));
                for (size_t k = 0; k < corpus.parts; ++k) {
                    const std::string part = std::to_string(k + 1) + "/" + std::to_string(corpus.parts);
                    write_file(
                        dir.file(target(i) + "-" + std::to_string(k + 1) + ".txt"),
                        article(target(i) + ".bin (" + part + ")",
                                slice(lines, lines.size() * k / corpus.parts, lines.size() * (k + 1) / corpus.parts)));
                }
            }
            ProgramRun run = run_batch_with_open_limit(dir.path, {"*.txt", "/n"}, limit.open_files, limit.inherited);
            EXPECT_EQ(run.exit_code, 0) << run.screen.substr(run.screen.size() > 500 ? run.screen.size() - 500 : 0);
            EXPECT_EQ(outputs(dir).size(), static_cast<size_t>(corpus.targets));
        }
    }
}

// ESC in the middle of the decode pass: every output in the folder afterwards
// holds its whole file (the one being written at the ESC is removed); nothing
// created ahead is left. ESC in the middle of the analysis, while outputs of the
// targets found so far are being made already: none is left.
TEST(OutputsCreatedAhead, EscapeLeavesNoneBehind) {
    RunThreads set("8");
    ScratchDir dir;
    constexpr int kTargets = 6000;
    write_targets(dir, kTargets);
    for (const char* at : {"Decoding \"", "Analyzing \"t2000.txt\""}) {
        SCOPED_TRACE(at);
        ProgramRun run = run_in_pty(dir.path, {"*.txt", "/n"}, {{at, "\x1b"}}, 120);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.screen.ends_with("\nESC key pressed.  Exiting...\n"));
        std::set<std::string> left = outputs(dir);
        EXPECT_LT(left.size(), static_cast<size_t>(kTargets)) << "the run went on after ESC";
        if (run.screen.find("Decoding \"") == std::string::npos) {
            EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << *left.begin();
        }
        for (int i = 0; i < kTargets; ++i) {
            const std::string name = target(i) + ".bin";
            if (left.count(name) != 0) {
                EXPECT_TRUE(read_file(dir.file(name)) == test_bytes(300 + i, 60 + i)) << name << " is not whole";
            }
        }
        for (const std::string& name : left) fs::remove(dir.file(name));
    }
}
