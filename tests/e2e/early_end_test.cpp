// A run that ends early leaves no half file under its real name: at a
// signal, ESC, a full disk or an input that no longer opens, the outputs of
// the target being decoded are removed (unless /k), and so is every file
// created ahead that no target wrote; the report keeps what the disk takes,
// and the screen says last when it is incomplete. A signal ends the screen
// and the report with a line of its own. Every run is judged by what the
// folder holds afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;

const std::string kDiskFull = "**ERROR** Cannot write to disk.  Disk maybe full.";
const std::string kIncomplete = "**ERROR** Report file \"ZEMA.REP\" is incomplete.  Disk maybe full.";
const std::string kStopped = "**ERROR** Run stopped by a signal.";
const std::string kEscape = "ESC key pressed.  Exiting...";
// With /s, at the second article that claims part 40 of m.bin.
const std::string kRepeatQuestion = "part 40 already processed.  Ignore (Yes/No)? ";

constexpr size_t kBigParts = 80;

std::string big_part(size_t k) {
    const std::string number = std::to_string(k);
    return "m" + std::string(3 - number.size(), '0') + number + ".txt";
}

// The text a run shows as it begins to decode part `k` of m.bin.
std::string decoding_big(size_t k) { return big_part(k) + "\" part " + std::to_string(k) + " of 80."; }

std::string tail_of(const std::string& text) { return text.substr(text.size() > 300 ? text.size() - 300 : 0); }

// `lines` with one of them written otherwise for the same bytes: a '`'
// inside it (a 0) as a blank.
std::vector<std::string> same_bytes_other_line(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        const size_t at = line.find('`', 1);
        if (at != std::string::npos && at + 1 < line.size()) {
            line[at] = ' ';
            return lines;
        }
    }
    ADD_FAILURE() << "no line to write otherwise";
    return lines;
}

// m.bin in kBigParts articles m001.txt ... in `folder`, each of them the
// same `chunk` bytes (a whole number of lines) encoded, so that a large
// target costs little to make; and m040b.txt, a second part 40 that differs
// from the first in one line, not in what it decodes to.
struct BigTarget {
    std::string chunk;
    BigTarget(const std::string& folder, size_t lines) : chunk(test_bytes(lines * 45, 5)) {
        std::vector<std::string> body = uu_lines("m.bin", chunk);
        const std::string begin = body.front();
        body.erase(body.begin());
        body.resize(body.size() - 2);  // "`" and "end"
        for (size_t k = 1; k <= kBigParts; ++k) {
            std::vector<std::string> part = body;
            if (k == 1) part.insert(part.begin(), begin);
            if (k == kBigParts) part.insert(part.end(), {"`", "end"});
            const std::string subject = "m.bin (" + std::to_string(k) + "/" + std::to_string(kBigParts) + ")";
            write_file(folder + "/" + big_part(k), article(subject, part));
            if (k == 40) write_file(folder + "/m040b.txt", article(subject, same_bytes_other_line(part)));
        }
    }
    // True when `made` is what m.bin holds after its first parts, none cut.
    bool whole_parts(const std::string& made) const {
        if (made.size() % chunk.size() != 0) return false;
        for (size_t at = 0; at < made.size(); at += chunk.size())
            if (made.compare(at, chunk.size(), chunk) != 0) return false;
        return true;
    }
    // True when `made` is what m.bin holds as far as it was written.
    bool begun(const std::string& made) const {
        const std::string rest = made.substr(made.size() - made.size() % chunk.size());
        return whole_parts(made.substr(0, made.size() - rest.size())) && chunk.compare(0, rest.size(), rest) == 0;
    }
};

// What a folder holds but its articles, by name.
std::set<std::string> made_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() != ".txt") names.insert(e.path().filename().string());
    return names;
}

std::string small_target(int i) { return "z" + std::to_string(100 + i); }

// a.bin in a.txt, the big m.bin, and 200 one-part targets z100.bin ...
// after it, whose outputs are created ahead, at more than one thread, while
// m.bin is decoded.
struct Folder {
    ScratchDir dir;
    std::string a_data = test_bytes(3000, 4);
    BigTarget m;
    explicit Folder(size_t lines_per_part) : m(dir.path, lines_per_part) {
        write_file(dir.file("a.txt"), article("a.bin (1/1)", uu_lines("a.bin", a_data)));
        for (int i = 0; i < 200; ++i)
            write_file(dir.file(small_target(i) + ".txt"),
                       article(small_target(i) + ".bin (1/1)", uu_lines(small_target(i) + ".bin", test_bytes(200, i))));
    }
    // Checks that the run ended in m.bin, with a.bin whole before it and
    // nothing after it begun, and that the folder holds a.bin, and m.bin
    // only with /k as far as it was written; then removes what the run made,
    // for the next run.
    void expect_ended_in_the_big_target(const ProgramRun& run, bool keep) {
        EXPECT_EQ(run.screen.find("Decoding \"z"), std::string::npos) << "the run went past the big target";
        EXPECT_EQ(read_file(dir.file("a.bin")), a_data);
        std::set<std::string> expected{"ZEMA.REP", "a.bin"};
        if (keep) {
            expected.insert("m.bin");
            const std::string made = read_file(dir.file("m.bin"));
            EXPECT_LT(made.size(), kBigParts * m.chunk.size());
            EXPECT_TRUE(m.begun(made)) << "m.bin is not what was decoded of it";
        }
        EXPECT_EQ(made_in(dir.path), expected);
        clear();
    }
    void clear() {
        for (const std::string& name : made_in(dir.path)) fs::remove(dir.file(name));
    }
};

// Large parts: the pass is still on m.bin when the signal that the test
// sends as its third part begins comes in; or, at the latest, at the repeat
// question.
constexpr size_t kLargePart = 22000;  // lines, about 1 MB

TEST(EarlyEndSignal, InTheMiddleOfALargeTarget) {
    struct Case {
        int sig;
        const char* threads;
        bool keep;
    } cases[] = {
        {SIGINT, "1", false}, {SIGINT, "4", false},  {SIGTERM, "1", false}, {SIGTERM, "4", false},
        {SIGHUP, "4", false}, {SIGQUIT, "4", false}, {SIGINT, "4", true},
    };
    Folder folder(kLargePart);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + " at " + c.threads + " threads" + (c.keep ? ", /k" : ""));
        RunThreads threads(c.threads);
        std::vector<std::string> args{"*.txt", "/c", "/s"};
        if (c.keep) args.emplace_back("/k");
        ProgramRun run = run_in_pty(folder.dir.path, args, {{decoding_big(3), "", c.sig}}, 120);
        EXPECT_EQ(run.signal, c.sig);
        EXPECT_TRUE(run.mode_restored);
        // On a line of its own after the open status line, and last.
        EXPECT_TRUE(run.screen.ends_with("\n" + kStopped + "\n") && !run.screen.ends_with("\n\n" + kStopped + "\n"))
            << tail_of(run.screen);
        const std::string report = read_file(folder.dir.file("ZEMA.REP"));
        EXPECT_TRUE(report.ends_with(" of 80.\n" + kStopped)) << tail_of(report);
        folder.expect_ended_in_the_big_target(run, c.keep);
    }
}

// The run waits at the repeat question in the middle of m.bin: the signal
// finds the main thread where a user meets it.
TEST(EarlyEndSignal, AtAQuestionInTheMiddleOfATarget) {
    struct Case {
        int sig;
        const char* threads;
        bool keep;
    } cases[] = {{SIGINT, "1", false}, {SIGTERM, "4", false}, {SIGTERM, "1", true}};
    Folder folder(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + " at " + c.threads + " threads" + (c.keep ? ", /k" : ""));
        RunThreads threads(c.threads);
        std::vector<std::string> args{"*.txt", "/c", "/s"};
        if (c.keep) args.emplace_back("/k");
        ProgramRun run = run_in_pty(folder.dir.path, args, {{kRepeatQuestion, "", c.sig}});
        EXPECT_EQ(run.signal, c.sig);
        EXPECT_TRUE(run.mode_restored);
        EXPECT_TRUE(run.screen.ends_with(kRepeatQuestion + "\n" + kStopped + "\n")) << tail_of(run.screen);
        EXPECT_TRUE(read_file(folder.dir.file("ZEMA.REP")).ends_with(" of 80.\n" + kStopped));
        folder.expect_ended_in_the_big_target(run, c.keep);
    }
}

// ESC typed with the answer to the repeat question is read after the part
// that follows it.
TEST(EarlyEndEscape, RemovesTheUnfinishedTarget) {
    struct Case {
        const char* threads;
        bool keep;
    } cases[] = {{"1", false}, {"4", false}, {"4", true}};
    Folder folder(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.threads) + " threads" + (c.keep ? ", /k" : ""));
        RunThreads threads(c.threads);
        std::vector<std::string> args{"*.txt", "/c", "/s"};
        if (c.keep) args.emplace_back("/k");
        ProgramRun run = run_in_pty(folder.dir.path, args, {{kRepeatQuestion, "y\x1b"}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.mode_restored);
        EXPECT_TRUE(run.screen.ends_with("  Writing \"m.bin\"\n" + kEscape + "\n")) << tail_of(run.screen);
        EXPECT_TRUE(read_file(folder.dir.file("ZEMA.REP")).ends_with(decoding_big(41) + "\n" + kEscape));
        folder.expect_ended_in_the_big_target(run, c.keep);
    }
}

// An article of m.bin turns into a folder while the Replace question for
// m.bin waits; after Yes, part 1 is decoded, part 2 no longer opens, and the
// run ends without the m.bin it had begun (the older one is gone by the
// answer).
TEST(EarlyEnd, InputThatNoLongerOpensRemovesTheUnfinishedTarget) {
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        RunThreads set(threads);
        Folder folder(50);
        write_file(folder.dir.file("m.bin"), "an older m.bin");
        PtyStep answer{"File \"m.bin\" exists.  Replace (Yes/No/Change Name)? ", "y"};
        const std::string part2 = folder.dir.file(big_part(2));
        answer.before_send = [&part2] {
            ::unlink(part2.c_str());
            ::mkdir(part2.c_str(), 0777);
        };
        ProgramRun run = run_in_pty(folder.dir.path, {"*.txt", "/c"}, {answer});
        EXPECT_EQ(run.exit_code, 1);
        const std::string failure = "**ERROR** Cannot open \"" + big_part(2) + "\" for input!";
        EXPECT_TRUE(run.screen.ends_with("\n" + failure + "\n")) << tail_of(run.screen);
        EXPECT_TRUE(read_file(folder.dir.file("ZEMA.REP")).ends_with("\n" + failure));
        EXPECT_EQ(made_in(folder.dir.path), (std::set<std::string>{"ZEMA.REP", "a.bin"}));
    }
}

// A tmpfs of its own on `path`, in a mount namespace of this process's own;
// unmounted at the end.
class SmallDisk {
public:
    SmallDisk(const std::string& path, size_t size) : path_(path) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::strerror(errno);
            return;
        }
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_;
};

constexpr size_t kPage = 4096;
constexpr size_t kLeftForTheReport = 2 * kPage;  // less than the report holds before its first write

std::string new_folder(const std::string& path) {
    EXPECT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
    return path;
}

// A folder news/ of articles beside a folder disk/ on a small disk, where the
// run makes its files: m.bin, and, when the report is to fill the disk, a
// hundred targets that fail, with long names, so that the report takes what
// a filler file leaves free, during the analysis, before m.bin is written.
struct DiskFolder {
    ScratchDir dir;
    std::string news = new_folder(dir.file("news"));
    std::string disk = new_folder(dir.file("disk"));
    BigTarget m;
    DiskFolder(size_t lines_per_part, bool report_fills) : m(news, lines_per_part) {
        if (!report_fills) return;
        for (int i = 0; i < 100; ++i) {
            const std::string name = "f" + std::to_string(100 + i);
            const std::vector<std::string> lines = uu_lines(name + ".bin", test_bytes(2000, i));
            write_file(news + "/" + name + std::string(150, 'x') + ".txt",
                       article(name + ".bin (2/2)", slice(lines, lines.size() / 2, lines.size())));
        }
    }
};

TEST(EarlyEnd, FullDiskLeavesNoPartialOutputAndTellsOfTheReport) {
    struct Case {
        const char* what;
        bool report_fills;
        bool keep;
    } cases[] = {
        {"an output fills the disk", false, false},
        {"an output fills the disk, /k", false, true},
        {"the report fills the disk, then an output", true, false},
        {"the report fills the disk, then an output, /k", true, true},
    };
    constexpr size_t kDiskSize = 128 * kPage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // m.bin fills the disk by its 20th part.
        DiskFolder folder(4 * kDiskSize / kBigParts / 45, c.report_fills);
        SmallDisk small(folder.disk, kDiskSize);
        if (!small.mounted()) GTEST_SKIP() << "no tmpfs in a mount namespace of its own: " << small.why();
        std::set<std::string> expected{"ZEMA.REP"};
        if (c.report_fills) {
            write_file(folder.disk + "/filler", std::string(kDiskSize - kLeftForTheReport, 'f'));
            expected.insert("filler");
        }
        std::vector<std::string> args{folder.news + "/*.txt", "/b", "/c"};
        if (c.keep) args.emplace_back("/k");
        ProgramRun run = run_batch_once(folder.disk, args);
        EXPECT_EQ(run.exit_code, 1);
        const std::string report = read_file(folder.disk + "/ZEMA.REP");
        if (c.report_fills || c.keep) {
            // The disk is still full at the end: the report's warning comes last.
            EXPECT_TRUE(run.screen.ends_with("\n" + kDiskFull + "\n" + kIncomplete + "\n")) << tail_of(run.screen);
            EXPECT_FALSE(report.ends_with(kDiskFull));
        } else {
            // The room that m.bin took is free again when the report is written out.
            EXPECT_TRUE(run.screen.ends_with("\n" + kDiskFull + "\n")) << tail_of(run.screen);
            EXPECT_TRUE(report.ends_with("\n" + kDiskFull)) << tail_of(report);
        }
        if (c.report_fills) {
            EXPECT_EQ(report.size(), kLeftForTheReport);
            EXPECT_TRUE(report.starts_with("ZEMA Report File:  ZEMA started at ")) << report.substr(0, 100);
        }
        if (c.keep) {
            expected.insert("m.bin");
            const std::string made = read_file(folder.disk + "/m.bin");
            EXPECT_TRUE(folder.m.begun(made));
        }
        EXPECT_EQ(made_in(folder.disk), expected);
    }
}

// The report fills the disk during the analysis; the filler goes while the
// Replace question for m.bin waits, so that m.bin has room; a signal at the
// repeat question in the middle of m.bin: m.bin is removed, and the screen
// ends with the signal's line, then the report's warning.
TEST(EarlyEndSignal, AfterTheReportFilledTheDiskTellsOfIt) {
    DiskFolder folder(2000, true);
    constexpr size_t kDiskSize = 2048 * kPage;  // room for m.bin
    SmallDisk small(folder.disk, kDiskSize);
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs in a mount namespace of its own: " << small.why();
    const std::string filler = folder.disk + "/filler";
    write_file(folder.disk + "/m.bin", "an older m.bin");  // a page of its own
    write_file(filler, std::string(kDiskSize - kLeftForTheReport - kPage, 'f'));
    PtyStep answer{"File \"m.bin\" exists.  Replace (Yes/No/Change Name)? ", "y"};
    answer.before_send = [&filler] { ::unlink(filler.c_str()); };
    ProgramRun run =
        run_in_pty(folder.disk, {folder.news + "/*.txt", "/c", "/s"}, {answer, {kRepeatQuestion, "", SIGTERM}});
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_TRUE(run.screen.ends_with(kRepeatQuestion + "\n" + kStopped + "\n" + kIncomplete + "\n"))
        << tail_of(run.screen);
    EXPECT_EQ(read_file(folder.disk + "/ZEMA.REP").size(), kLeftForTheReport);
    EXPECT_EQ(made_in(folder.disk), (std::set<std::string>{"ZEMA.REP"}));
}

}  // namespace
