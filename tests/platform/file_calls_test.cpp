// Reads of the run's files: guards against a read, by the pass itself or by
// a worker ahead of it, that updates the access time of the articles it
// reads (a run over a folder of saved articles would then touch them all).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_ahead.h"
#include "platform/stream.h"
#include "support/program.h"

namespace {

constexpr time_t kLongAgo = 1000000000;  // well before the file was written

void age(const std::string& path) {
    const timespec times[2] = {{kLongAgo, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t access_time(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_atim.tv_sec;
}

std::string drained(StreamSlot s) {
    std::string bytes;
    char block[64];
    for (size_t got; s && (got = stream_read(*s, block, sizeof block)) > 0;) bytes.append(block, got);
    return bytes;
}

TEST(FileReads, LeaveTheAccessTime) {
    ScratchDir dir;
    const std::string path = dir.file("article.txt");
    write_file(path, "Subject: a\n\nbody\n");
    age(path);
    const int fd = ::open(path.c_str(), O_RDONLY);
    char c = 0;
    ASSERT_EQ(::read(fd, &c, 1), 1);
    ::close(fd);
    if (access_time(path) == kLongAgo) GTEST_SKIP() << "this file system keeps no access times";

    age(path);
    EXPECT_EQ(drained(stream_open(path, "rb")), "Subject: a\n\nbody\n");
    EXPECT_EQ(access_time(path), kLongAgo) << "the pass's own read";
    for (const char* threads : {"1", "8"}) {
        read_ahead_stop();
        ::setenv("ZEMA_THREADS", threads, 1);
        read_ahead_start(
            1, [&](size_t) { return PlannedRead(path); }, ReadAmount::Whole);
        EXPECT_EQ(drained(read_ahead_open(0, "rb")), "Subject: a\n\nbody\n");
        read_ahead_stop();
        EXPECT_EQ(access_time(path), kLongAgo) << "read ahead at " << threads << " thread(s)";
    }
    ::unsetenv("ZEMA_THREADS");
}

}  // namespace
