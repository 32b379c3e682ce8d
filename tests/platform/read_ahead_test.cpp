// The read-ahead window, at one thread and at eight: guards against an open
// that gives other bytes than the file holds (text or raw, line by line, in
// blocks or through peek and skip, empty, at a block's edge, beyond the byte
// budget); an open that fails where the file can be opened, or where it
// cannot does not fail with its errno; a second open that reads what a worker
// read when it should read the file, or the reverse; bytes read before the
// run deleted, recreated or wrote a file, or before the user was asked,
// served as if they still stood; a window that plans more than 64 articles or
// reads more than 2 MiB ahead; workers that outlive a stop, or trip over a
// new plan or a release while they read; and a thread count taken from junk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/files.h"
#include "platform/read_ahead.h"
#include "platform/stream.h"
#include "support/articles.h"
#include "support/program.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = STREAM_READ_BLOCK;
constexpr size_t kBudget = size_t{2} * 1024 * 1024;  // the most the window may read ahead
constexpr size_t kAhead = 64;                        // the most articles it may plan ahead

// Tells when a worker has opened or read a file, through inotify.
class FileEvents {
public:
    FileEvents() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
    ~FileEvents() { ::close(fd_); }
    FileEvents(const FileEvents&) = delete;
    FileEvents& operator=(const FileEvents&) = delete;

    void watch(const std::string& path) {
        int wd = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE);
        if (wd < 0) ADD_FAILURE() << "inotify_add_watch " << path << ": " << std::strerror(errno);
        paths_[wd] = path;
    }
    // Waits until one of `mask` has happened to `path` (since it was watched).
    bool wait(const std::string& path, uint32_t mask) {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while ((seen_[path] & mask) == 0) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "no worker read " << path;
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 100);
            alignas(inotify_event) char buf[4096];
            ssize_t got = ::read(fd_, buf, sizeof buf);
            for (ssize_t at = 0; at < got;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                seen_[paths_[ev->wd]] |= ev->mask;
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        return true;
    }

private:
    int fd_;
    std::map<int, std::string> paths_;
    std::map<std::string, uint32_t> seen_;
};

void plan(const std::vector<PlannedRead>& reads, ReadAmount amount) {
    read_ahead_start(
        reads.size(), [reads](size_t i) { return reads[i]; }, amount);
}

void plan_files(const std::vector<std::string>& paths, ReadAmount amount) {
    read_ahead_start(
        paths.size(), [paths](size_t i) { return PlannedRead(paths[i]); }, amount);
}

// What a stream gives, read in one of three ways.
enum class Drain { Lines, Blocks, BigBlocks, PeekSkip };

std::string drain(Stream& s, Drain how) {
    std::string out;
    switch (how) {
        case Drain::Lines: {
            std::string_view line;
            bool newline = false;
            while (stream_read_line(s, 200, line, newline)) out.append(line).append(newline ? "\n" : "|");
            break;
        }
        case Drain::Blocks:
        case Drain::BigBlocks: {
            // Not a divisor of the block; or more than a block, which may go past the buffer.
            std::string buf(how == Drain::Blocks ? 70000 : 3 * kBlock + 5, '\0');
            while (size_t got = stream_read(s, buf.data(), buf.size())) out.append(buf, 0, got);
            break;
        }
        case Drain::PeekSkip:
            for (size_t want = 1;; want = want * 7 % kBlock + 1) {
                std::string_view seen = stream_peek(s, want);
                if (seen.empty()) break;
                size_t take = std::min(seen.size(), want);
                out.append(seen.substr(0, take));
                stream_skip(s, take);
            }
            break;
    }
    return out;
}

// What the same open of the file itself gives.
std::string drain_from_disk(const PlannedRead& r, const char* mode, Drain how) {
    StreamSlot s = r.offset == 0 && r.length == UINT64_MAX ? stream_open(r.path, mode)
                                                           : stream_open_range(r.path, r.offset, r.length, mode);
    if (!s) return "(cannot open)";
    return drain(*s, how);
}

// Text lines of every length, CR LF and LF, a CR LF astride `edge`, a Ctrl-Z near the end.
std::string text_of(size_t size, size_t edge, unsigned seed) {
    std::string text = test_bytes(size, seed);
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        text[i] = c % 23 == 0 ? '\n' : c % 29 == 0 ? '\r' : static_cast<char>('A' + c % 26);
    }
    if (edge > 0 && edge < size) {
        text[edge - 1] = '\r';
        text[edge] = '\n';
    }
    if (size > 100) text[size - 50] = '\x1a';
    return text;
}

unsigned thread_count() {
    unsigned n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Waits until this process has `n` threads: a joined thread may linger a moment in the list.
bool threads_become(unsigned n) {
    for (int i = 0; i < 1000 && thread_count() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return thread_count() == n;
}

// The bytes this process has read so far (all its threads), less those of
// the reads of the count itself, which `own` adds up.
uint64_t bytes_read(uint64_t& own) {
    int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    char buf[1024];
    ssize_t got = fd < 0 ? -1 : ::read(fd, buf, sizeof buf - 1);
    if (fd >= 0) ::close(fd);
    if (got <= 0) return 0;
    buf[got] = '\0';
    const char* at = std::strstr(buf, "rchar: ");
    uint64_t total = at == nullptr ? 0 : std::strtoull(at + 7, nullptr, 10);
    uint64_t net = total - own;  // this read is counted from the next one on
    own += static_cast<uint64_t>(got);
    return net;
}

// Every test runs with no worker (ZEMA_THREADS=1) and with seven (8).
class ReadAheadTest : public ::testing::TestWithParam<unsigned> {
protected:
    ScratchDir dir_;
    void SetUp() override {
        read_ahead_stop();  // workers start again at the next plan, as many as the variable says
        ::setenv("ZEMA_THREADS", std::to_string(GetParam()).c_str(), 1);
    }
    void TearDown() override {
        read_ahead_stop();
        ::unsetenv("ZEMA_THREADS");
    }
    bool workers() const { return GetParam() > 1; }
    std::string file(const std::string& name, const std::string& content) const {
        write_file(dir_.file(name), content);
        return dir_.file(name);
    }
    // Plans `before` small articles and then `name`, which the run deletes and
    // makes anew (Yes at the Replace question), `first` written to disk; the
    // pass then opens the articles before it while a worker reads the new file
    // (beyond the window when the writing began). `out` is the run's stream.
    void rewrite_planned(size_t before, const std::string& name, const std::string& first, StreamSlot& out) const {
        std::vector<std::string> paths;
        for (size_t i = 0; i < before; ++i) paths.push_back(file("p" + std::to_string(i), "part\n"));
        const std::string path = file(name, "the article that was there\n");
        paths.push_back(path);
        plan_files(paths, ReadAmount::Whole);
        ASSERT_EQ(delete_file(path), 0);
        out = stream_open(path, "wb");
        ASSERT_TRUE(out);
        ASSERT_TRUE(stream_write(*out, first));
        ASSERT_TRUE(stream_flush(*out));
        FileEvents events;
        events.watch(path);
        for (size_t i = 0; i < before; ++i) {
            ASSERT_TRUE(read_ahead_open(i, "rt"));
            read_ahead_release(i + 1);
        }
        if (workers()) events.wait(path, IN_CLOSE_NOWRITE);
    }
};

std::string thread_name(const ::testing::TestParamInfo<unsigned>& info) {
    return std::to_string(info.param) + "_threads";
}

#define READ_AHEAD_SUITE(suite)            \
    class suite : public ReadAheadTest {}; \
    INSTANTIATE_TEST_SUITE_P(Threads, suite, ::testing::Values(1u, 8u), thread_name)

READ_AHEAD_SUITE(ReadAheadBytes);
READ_AHEAD_SUITE(ReadAheadOpen);
READ_AHEAD_SUITE(ReadAheadFreshness);
READ_AHEAD_SUITE(ReadAheadWindow);
READ_AHEAD_SUITE(ReadAheadWorkers);

// Every way of reading, in both modes, over files read whole, read as a first
// block and the descriptor, and (beyond the budget) read as a first block
// even when the whole file is asked for, and over byte ranges of them; empty
// paths in the plan between them.
TEST_P(ReadAheadBytes, OpenGivesExactlyWhatTheFileHolds) {
    const std::string small = text_of(5000, 0, 1);
    const std::string one_block = text_of(kBlock, kBlock / 2, 2);
    const std::string over_budget = text_of(kBudget + kBlock + 7, kBlock, 4);
    std::vector<std::pair<PlannedRead, std::string>> reads = {
        {PlannedRead(file("empty", "")), ""},
        {PlannedRead(file("small", small)), small},
        {PlannedRead(file("one-block", one_block)), one_block},
        {PlannedRead(file("block-and-a-byte", text_of(kBlock + 1, kBlock, 3))), text_of(kBlock + 1, kBlock, 3)},
        {PlannedRead(file("over-budget", over_budget)), over_budget},
        {PlannedRead(file("raw", test_bytes(300000, 5))), test_bytes(300000, 5)},
        {PlannedRead(dir_.file("small"), 100, 1000), small.substr(100, 1000)},
        {PlannedRead(dir_.file("small"), 5000, 0), ""},
        {PlannedRead(dir_.file("one-block"), 7, kBlock - 7), one_block.substr(7)},
        {PlannedRead(dir_.file("over-budget"), kBlock - 10, 2 * kBlock + 20),
         over_budget.substr(kBlock - 10, 2 * kBlock + 20)},
    };
    std::vector<PlannedRead> planned;
    for (const auto& [r, bytes] : reads) {
        planned.push_back(r);
        planned.emplace_back();  // never read
    }
    for (const char* mode : {"rt", "rb"}) {
        for (Drain how : {Drain::Lines, Drain::Blocks, Drain::BigBlocks, Drain::PeekSkip}) {
            std::vector<std::string> expected;
            for (const PlannedRead& r : planned)
                expected.push_back(r.path.empty() ? "" : drain_from_disk(r, mode, how));
            for (ReadAmount amount : {ReadAmount::Head, ReadAmount::Whole}) {
                SCOPED_TRACE(std::string(mode) + (amount == ReadAmount::Whole ? " whole" : " head") + " drain " +
                             std::to_string(static_cast<int>(how)));
                read_ahead_stop();  // no event of an earlier plan's reads below
                FileEvents events;
                for (const PlannedRead& r : planned)
                    if (!r.path.empty()) events.watch(r.path);
                plan(planned, amount);
                for (size_t i = 0; i < planned.size(); ++i) {
                    if (planned[i].path.empty()) continue;
                    // With workers, one has the file before the open, so the bytes come from the
                    // window (a range of a file opened before may still come from the disk).
                    if (workers()) events.wait(planned[i].path, IN_OPEN);
                    StreamSlot s = read_ahead_open(i, mode);
                    ASSERT_TRUE(s) << i;
                    EXPECT_TRUE(drain(*s, how) == expected[i]) << i;
                    if (std::string_view(mode) == "rb" && how != Drain::Lines) {
                        EXPECT_TRUE(expected[i] == reads[i / 2].second) << i;
                    }
                    stream_close(s);
                    read_ahead_release(i + 1);
                }
            }
        }
    }
}

TEST_P(ReadAheadOpen, WhatCannotBeOpenedFailsAtTheOpenWithItsErrno) {
    ASSERT_EQ(::mkdir(dir_.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0644), 0);
    const std::string good = file("good", "good\n");
    const std::pair<const char*, PlannedRead> cases[] = {
        {"missing", PlannedRead(dir_.file("missing"))},   {"folder", PlannedRead(dir_.file("folder"))},
        {"fifo", PlannedRead(dir_.file("fifo"))},         {"range beyond the end", PlannedRead(good, 3, 3)},
        {"range after the end", PlannedRead(good, 6, 0)},
    };
    for (const auto& [what, bad] : cases) {
        SCOPED_TRACE(what);
        errno = 0;
        int disk_errno = drain_from_disk(bad, "rt", Drain::Lines) == "(cannot open)" ? errno : 0;
        ASSERT_NE(disk_errno, 0);
        plan({bad, PlannedRead(good)}, ReadAmount::Whole);
        errno = 0;
        EXPECT_FALSE(read_ahead_open(0, "rt"));
        EXPECT_EQ(errno, disk_errno);
        StreamSlot s = read_ahead_open(1, "rt");
        ASSERT_TRUE(s);
        EXPECT_EQ(drain(*s, Drain::Blocks), "good\n");
    }
}

// What a worker failed to open is no answer: the file may be there by the
// time the pass opens it. A folder in the file's place lets the test see the
// worker's attempt (the folder is opened, then refused).
TEST_P(ReadAheadOpen, FileThatAppearsBeforeTheOpenIsRead) {
    const std::string path = dir_.file("later");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    FileEvents events;
    events.watch(path);
    plan_files({path}, ReadAmount::Whole);
    if (workers()) events.wait(path, IN_CLOSE_NOWRITE);
    ASSERT_EQ(::rmdir(path.c_str()), 0);
    write_file(path, "here now\n");
    StreamSlot s = read_ahead_open(0, "rt");
    ASSERT_TRUE(s);
    EXPECT_EQ(drain(*s, Drain::Lines), "here now\n");
}

// A second open (the error copy after the decode) of a file read whole comes
// from what was read, of a file read as a first block from the file: the
// files are changed in place between the opens to tell which.
TEST_P(ReadAheadOpen, SecondOpenIsFromMemoryOnlyForAFileReadWhole) {
    const std::string small = file("small", "first\n");
    const std::string big_before = text_of(3 * kBlock, 0, 6);
    const std::string big = file("big", big_before);
    for (ReadAmount amount : {ReadAmount::Whole, ReadAmount::Head}) {
        SCOPED_TRACE(amount == ReadAmount::Whole ? "whole" : "head");
        write_file(small, "first\n");
        write_file(big, big_before);
        read_ahead_stop();
        FileEvents events;
        events.watch(small);
        events.watch(big);
        plan_files({small, big}, amount);
        for (size_t i = 0; i < 2; ++i) {
            const std::string& p = i == 0 ? small : big;
            // A whole read of a file over one block only opens it.
            if (workers()) events.wait(p, i == 1 && amount == ReadAmount::Whole ? IN_OPEN : IN_ACCESS);
            StreamSlot s = read_ahead_open(i, "rb");
            ASSERT_TRUE(s);
            EXPECT_TRUE(drain(*s, Drain::Blocks) == read_file(p));
        }
        write_file(small, "second\n");
        write_file(big, "second\n");
        // The small one is kept (a head read of it is the whole file); the big one is read again.
        for (size_t i = 0; i < 2; ++i) {
            StreamSlot s = read_ahead_open(i, "rb");
            ASSERT_TRUE(s);
            std::string expected = i == 0 && workers() ? "first\n" : "second\n";
            EXPECT_TRUE(drain(*s, Drain::Blocks) == expected) << i;
        }
    }
}

TEST_P(ReadAheadOpen, ReleasedArticlesAreGoneAndTheRestStay) {
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) paths.push_back(file("f" + std::to_string(i), "file " + std::to_string(i) + "\n"));
    plan_files(paths, ReadAmount::Whole);
    ASSERT_TRUE(read_ahead_open(0, "rt"));
    read_ahead_release(3);
    errno = 0;
    EXPECT_FALSE(read_ahead_open(1, "rt"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(read_ahead_open(2, "rt"));
    for (size_t i = 3; i < 6; ++i) {
        StreamSlot s = read_ahead_open(i, "rt");
        ASSERT_TRUE(s);
        EXPECT_EQ(drain(*s, Drain::Lines), "file " + std::to_string(i) + "\n");
    }
    read_ahead_release(100);
    EXPECT_FALSE(read_ahead_open(5, "rt"));
    EXPECT_FALSE(read_ahead_open(6, "rt")) << "beyond the plan";
}

// Buffers of articles let go of are filled again for later ones: a stream
// still open over an article's bytes keeps them as they were read, while
// many later articles pass through the window.
TEST_P(ReadAheadOpen, StreamOpenOverReleasedArticleKeepsItsBytes) {
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) paths.push_back(file("g" + std::to_string(i), text_of(100 + i * 37, 0, i)));
    plan_files(paths, ReadAmount::Whole);
    std::vector<StreamSlot> held;
    for (size_t i = 0; i < paths.size(); ++i) {
        StreamSlot s = read_ahead_open(i, "rb");
        ASSERT_TRUE(s);
        if (i % 50 == 0) {
            held.push_back(std::move(s));
        } else {
            EXPECT_TRUE(drain(*s, Drain::Blocks) == read_file(paths[i])) << i;
        }
        read_ahead_release(i + 1);
    }
    for (size_t k = 0; k < held.size(); ++k)
        EXPECT_TRUE(drain(*held[k], Drain::Blocks) == read_file(paths[k * 50])) << k * 50;
}

// The first open of an index that an earlier open passed over (a repeat
// ignored at the question, then the whole target copied) must not wait for
// a worker that will never take it. The opens jump ahead beyond the window,
// then back; they run on a thread of their own, so that a hang fails.
TEST_P(ReadAheadOpen, IndexPassedOverThenOpenedDoesNotHang) {
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) paths.push_back(file("f" + std::to_string(i), std::to_string(i) + "\n"));
    std::promise<std::string> done;
    std::thread pass([&] {
        plan_files(paths, ReadAmount::Whole);
        std::string wrong;
        for (size_t i : {0, 150, 100, 149, 70, 1, 199, 151}) {
            StreamSlot s = read_ahead_open(i, "rt");
            if (!s || drain(*s, Drain::Lines) != std::to_string(i) + "\n") wrong += " " + std::to_string(i);
        }
        read_ahead_stop();
        done.set_value(wrong);
    });
    std::future<std::string> result = done.get_future();
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "an open hung\n");
        std::abort();  // the hung thread cannot be joined
    }
    pass.join();
    EXPECT_EQ(result.get(), "") << "articles with wrong bytes";
}

struct ChangeCase {
    const char* what;
    void (*tell)(const FileId& old_id);  // how the run tells the window, or null
    bool fresh;                          // the open must give the new bytes
};

// A file read ahead, then deleted and made again with new bytes: read again
// when the run deleted it or asked the user meanwhile; otherwise what the
// worker read stands.
TEST_P(ReadAheadFreshness, FileDeletedAndMadeAgainAfterItsRead) {
    const ChangeCase cases[] = {
        {"deleted by the run", [](const FileId& id) { read_ahead_forget(&id, 1); }, true},
        {"the user asked", [](const FileId&) { read_ahead_forget_all(); }, true},
        {"another file deleted",
         [](const FileId& id) {
             FileId other{id.first, id.second + 1000};
             read_ahead_forget(&other, 1);
         },
         false},
        {"a file made", [](const FileId&) { read_ahead_forget(nullptr, 0); }, false},
        {"nothing told", nullptr, false},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("article", "old bytes\n");
        const std::string other = file("other", "other\n");
        FileId old_id;
        ASSERT_TRUE(file_id(path, old_id));
        read_ahead_stop();
        FileEvents events;
        events.watch(path);
        plan_files({other, path}, ReadAmount::Whole);
        if (workers()) events.wait(path, IN_CLOSE_NOWRITE);
        ASSERT_TRUE(read_ahead_open(0, "rt"));
        ASSERT_EQ(::unlink(path.c_str()), 0);
        write_file(path, "new bytes\n");
        if (c.tell != nullptr) c.tell(old_id);
        read_ahead_release(1);  // what the window tidies on a release must not lose what it was told
        StreamSlot s = read_ahead_open(1, "rt");
        ASSERT_TRUE(s);
        EXPECT_EQ(drain(*s, Drain::Lines), c.fresh || !workers() ? "new bytes\n" : "old bytes\n");
    }
}

// The run deletes an article of a later target and writes its own file in
// its place (Yes at the Replace question). A worker that reads the file
// while the run still writes it reads part of it; the open after the run
// closed it must give all of it.
TEST_P(ReadAheadFreshness, FileTheRunWritesWhileItIsAheadIsReadWhole) {
    constexpr size_t kBefore = 70;  // articles before it: it is beyond the window when the writing starts
    const std::string head = "the run's own file, first half\n";
    const std::string tail = "and its second half\n";
    StreamSlot out;
    ASSERT_NO_FATAL_FAILURE(rewrite_planned(kBefore, "b1.txt", head, out));
    ASSERT_TRUE(stream_write(*out, tail));
    ASSERT_EQ(stream_close(out), 0);
    StreamSlot s = read_ahead_open(kBefore, "rt");
    ASSERT_TRUE(s);
    EXPECT_EQ(drain(*s, Drain::Lines), head + tail);
}

// As above, but the pass opens the file while the run still writes it (a
// target whose begin line names one of its own later articles): the open
// must give what stands on disk then, as with one thread. Known to fail with
// workers: the window learns of a written file only when it is closed.
TEST_P(ReadAheadFreshness, FileTheRunStillWritesIsReadAsItStands) {
    constexpr size_t kBefore = 70;
    StreamSlot out;
    ASSERT_NO_FATAL_FAILURE(rewrite_planned(kBefore, "a70.txt", "flushed early\n", out));
    ASSERT_TRUE(stream_write(*out, "flushed later\n"));
    ASSERT_TRUE(stream_flush(*out));
    StreamSlot s = read_ahead_open(kBefore, "rt");
    ASSERT_TRUE(s);
    EXPECT_EQ(drain(*s, Drain::Lines), "flushed early\nflushed later\n");
    EXPECT_EQ(stream_close(out), 0);
}

// The plan is asked for paths on this thread, in order, each once, and never
// more than 64 beyond the last article opened, whichever articles are opened.
TEST_P(ReadAheadWindow, PlansAtMost64ArticlesAhead) {
    const std::string path = file("a", "a\n");
    std::vector<size_t> asked;
    const auto self = std::this_thread::get_id();
    bool other_thread = false;
    read_ahead_start(
        1000,
        [&](size_t i) {
            other_thread |= std::this_thread::get_id() != self;
            asked.push_back(i);
            return path;
        },
        ReadAmount::Whole);
    EXPECT_LE(asked.size(), kAhead);
    for (size_t i = 0; i < 1000; i += i < 200 ? 1 : 13) {
        ASSERT_TRUE(read_ahead_open(i, "rt")) << i;
        EXPECT_LE(asked.size(), i + 1 + kAhead) << "after opening " << i;
        if (i % 3 == 0) read_ahead_release(i + 1);
    }
    EXPECT_FALSE(other_thread);
    for (size_t i = 0; i < asked.size(); ++i) ASSERT_EQ(asked[i], i);
}

// Nothing opened: the workers read ahead at most the budget, whole files
// and first blocks together; opening the articles then lets the rest in.
TEST_P(ReadAheadWindow, ReadsAtMost2MiBAhead) {
    constexpr size_t kFiles = 80;  // read whole, as each fits one block
    constexpr size_t kSize = kBlock;
    std::vector<std::string> paths;
    for (size_t i = 0; i < kFiles; ++i) paths.push_back(file("m" + std::to_string(i), test_bytes(kSize, 10 + i)));
    uint64_t own = 0;
    uint64_t start = bytes_read(own);
    plan_files(paths, ReadAmount::Whole);
    // Until the workers have stopped reading.
    uint64_t last = start;
    for (int still = 0, round = 0; still < 8 && round < 400; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        uint64_t now = bytes_read(own);
        still = now == last ? still + 1 : 0;
        last = now;
    }
    uint64_t ahead = last - start;
    EXPECT_LE(ahead, kBudget) << "bytes read ahead";
    if (workers()) {
        EXPECT_GE(ahead, kSize) << "bytes read ahead";
    } else {
        EXPECT_LT(ahead, kBlock) << "bytes read ahead with no worker";
    }
    for (size_t i = 0; i < kFiles; ++i) {
        StreamSlot s = read_ahead_open(i, "rb");
        ASSERT_TRUE(s);
        EXPECT_TRUE(drain(*s, Drain::Blocks) == test_bytes(kSize, 10 + i)) << i;
        read_ahead_release(i + 1);
    }
}

TEST_P(ReadAheadWorkers, ThreadsStartWithThePlanAndEndWithTheStop) {
    const std::string path = file("a", text_of(300000, 0, 8));
    std::vector<std::string> paths(200, path);
    plan_files({path}, ReadAmount::Whole);  // a sanitizer's own thread starts with the first thread
    read_ahead_stop();
    unsigned before = thread_count();
    plan_files(paths, ReadAmount::Whole);
    EXPECT_EQ(thread_count(), before + GetParam() - 1);
    read_ahead_stop();  // while they read
    EXPECT_TRUE(threads_become(before)) << thread_count() << " threads, " << before << " before the plan";
    plan_files(paths, ReadAmount::Head);
    EXPECT_EQ(thread_count(), before + GetParam() - 1) << "started again";
    StreamSlot s = read_ahead_open(199, "rt");
    ASSERT_TRUE(s);
    EXPECT_TRUE(drain(*s, Drain::Blocks) == drain_from_disk(path, "rt", Drain::Blocks));
}

// A new plan, a release and a stop may each come while workers read; the
// articles of the new plan are still exactly theirs.
TEST_P(ReadAheadWorkers, NewPlanReleaseAndStopWhileWorkersRead) {
    std::vector<std::string> first, second;
    for (int i = 0; i < 64; ++i) {
        first.push_back(file("x" + std::to_string(i), text_of(200000 + i, 0, 100 + i)));
        second.push_back(file("y" + std::to_string(i), "second plan " + std::to_string(i) + "\n"));
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        plan_files(first, round % 2 == 0 ? ReadAmount::Whole : ReadAmount::Head);
        if (round % 3 == 1) read_ahead_release(64);
        if (round % 5 == 2) read_ahead_stop();
        plan_files(second, ReadAmount::Whole);
        for (size_t i = round % 4; i < 64; i += 1 + round % 4) {
            StreamSlot s = read_ahead_open(i, "rt");
            ASSERT_TRUE(s) << i;
            EXPECT_EQ(drain(*s, Drain::Lines), "second plan " + std::to_string(i) + "\n");
            if (i % 2 == 0) read_ahead_release(i);
        }
    }
}

// ZEMA_THREADS, and the default from the cores this process may run on.
TEST(ReadAheadThreads, VariableAndDefault) {
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    const unsigned cores = static_cast<unsigned>(CPU_COUNT(&saved));
    const unsigned fallback = std::min(cores, 4u);
    ::unsetenv("ZEMA_THREADS");
    EXPECT_EQ(read_ahead_threads(), fallback);
    const std::pair<const char*, unsigned> cases[] = {
        {"1", 1},          {"8", 8},
        {"64", 64},        {"3", 3},
        {"0", fallback},   {"65", fallback},
        {"-2", fallback},  {"", fallback},
        {"abc", fallback}, {"4x", fallback},
        {"4 ", fallback},  {"0x4", fallback},
        {"1e1", fallback}, {"99999999999999999999", fallback},
    };
    for (const auto& [text, threads] : cases) {
        ::setenv("ZEMA_THREADS", text, 1);
        EXPECT_EQ(read_ahead_threads(), threads) << "ZEMA_THREADS=\"" << text << "\"";
    }
    ::unsetenv("ZEMA_THREADS");
    // As under taskset: one core gives one thread, two give two.
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
    for (size_t n : {size_t{1}, size_t{2}}) {
        if (allowed.size() < n) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &some);
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(read_ahead_threads(), n);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
}

// Under a limit of fewer than 256 open files the run reads alone, whatever
// the variable says: what the threads hold open ahead could starve it.
TEST(ReadAheadThreads, OneUnderFewOpenFiles) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 256) GTEST_SKIP() << "the hard limit is below 256";
    ::setenv("ZEMA_THREADS", "8", 1);
    for (const auto& [limit, threads] : {std::pair<rlim_t, unsigned>{255, 1}, {256, 8}, {30, 1}}) {
        rlimit files{limit, saved.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
        EXPECT_EQ(read_ahead_threads(), threads) << limit << " files";
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ::unsetenv("ZEMA_THREADS");
}

}  // namespace
