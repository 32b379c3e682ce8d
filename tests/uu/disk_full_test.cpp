// Guards against output lost without a word: a file size limit makes the
// writes fail for real, and both a failing write while decoding and a
// failing close must show the disk-full message and end the run with code 1.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "decode_fixture.h"
#include "platform/run_end.h"

namespace {

const char* const kDiskFull = "**ERROR** Cannot write to disk.  Disk maybe full.";

class DiskFull : public DecodeTest {
protected:
    // Runs `work` in a child whose files may not grow beyond `limit` bytes.
    // Returns the child's exit code: RunEnd's code, or 99 when none came.
    // The child leaves its screen in "screen.txt" and its status in "status.txt".
    template <typename Work>
    int run_limited(rlim_t limit, Work work) {
        pid_t pid = ::fork();
        if (pid == 0) {
            DecodeStatus status = DECODE_SEEK_BEGIN;
            int code = 99;
            try {
                rlimit rl{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &rl);
                std::signal(SIGXFSZ, SIG_IGN);
                work(status);
            } catch (const RunEnd& end) {
                code = end.code;
            }
            stream_close(g_report);
            write_file("screen.txt", screen);
            write_file("status.txt", std::to_string(status));
            ::_exit(code);
        }
        int wstatus = 0;
        EXPECT_EQ(::waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus));
        return WEXITSTATUS(wstatus);
    }

    std::string part(size_t size) {
        std::string bytes = pattern_bytes(size, 9);
        std::string text = "Subject: out.bin\n\nbegin 644 out.bin\n";
        for (size_t i = 0; i < bytes.size(); i += 45) text += encode_line(bytes.substr(i, 45)) + "\n";
        return text + "`\nend\n";
    }
};

TEST_F(DiskFull, AWriteThatFailsEndsTheRun) {
    StreamSlot in = open_part(part(1000000));
    int code = run_limited(50000, [&](DecodeStatus& status) { decode_stream(*in, status); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(read_file("screen.txt"), std::string("  Writing \"out.bin\"\n") + kDiskFull + "\n");
    EXPECT_EQ(read_file("status.txt"), "3");  // the status is left as it was
    EXPECT_EQ(report(), std::string("\n  Begin of file \"out.bin\".\n") + kDiskFull);
    EXPECT_EQ(read_file("out.bin").size(), 50000u);
}

TEST_F(DiskFull, ACloseThatFailsEndsTheRun) {
    StreamSlot in = open_part(part(5000));  // fits the stream buffer: only the close writes
    int code = run_limited(1000, [&](DecodeStatus& status) {
        decode_stream(*in, status);
        close_output();
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(read_file("status.txt"), "5");
    EXPECT_EQ(read_file("screen.txt"), std::string("  Writing \"out.bin\"\n") + kDiskFull + "\n");
    EXPECT_TRUE(report().ends_with(std::string("  End   of file \"out.bin\".\n") + kDiskFull));
}

TEST_F(DiskFull, ACloseThatSucceedsEmptiesTheSlot) {
    DecodeStatus status = DECODE_SEEK_BEGIN;
    EXPECT_EQ(decode(part(5000), status), 0);
    EXPECT_EQ(close_output(), 0);
    EXPECT_FALSE(g_out);
    EXPECT_EQ(read_file("out.bin"), pattern_bytes(5000, 9));
}

}  // namespace
