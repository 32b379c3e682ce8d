// The handler of the ending signals, in a child whose screen is a pipe (so
// that it is buffered): guards against a handler that leaves the outputs of
// the target being decoded, writes a byte of the screen or the report twice
// or not at all, puts its line anywhere but on a line of its own at the end,
// or keeps quiet about a report that lost a write.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/made_files.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/stream.h"
#include "support/program.h"

namespace {

const std::string kStopped = "**ERROR** Run stopped by a signal.";
const std::string kIncomplete = "**ERROR** Report file \"ZEMA.REP\" is incomplete.  Disk maybe full.";

struct Ended {
    std::string screen;
    int signal = 0;
};

// Runs `body` in a child with standard output on a pipe and the handlers
// installed, then raises SIGTERM there.
Ended run_child(void (*body)(const ScratchDir&), const ScratchDir& dir) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        g_screen_capture = nullptr;
        screen_setup();
        signals_catch();
        body(dir);
        ::raise(SIGTERM);
        ::_exit(0);
    }
    ::close(out[1]);
    Ended ended;
    char buf[4096];
    for (ssize_t got; (got = ::read(out[0], buf, sizeof buf)) > 0;) ended.screen.append(buf, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    return ended;
}

// More screen text than the buffer holds, the last line left open.
std::string screen_text() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
    return text + "Decoding \"a.txt\"";
}

// A report with bytes written out and bytes still held.
std::string report_text() { return "ZEMA Report File:" + std::string(20000, 'r') + "\nDecoding \"a.txt\""; }

void write_screen_and_report(const ScratchDir& dir, int report_fd) {
    static StreamSlot report;
    report = stream_over_created(report_fd, FileId{}, dir.file("ZEMA.REP"), "w");
    stream_flush_on_signal(report.get());
    stream_write(*report, report_text());
    screen_write(screen_text());
}

TEST(SignalHandler, RemovesTheTargetsOutputsAndEndsScreenAndReport) {
    ScratchDir dir;
    write_file(dir.file("half.bin"), "half");
    write_file(dir.file("other.bin"), "other");
    Ended ended = run_child(
        [](const ScratchDir& d) {
            made_files_add(d.file("other.bin"));
            made_files_forget();  // the target before: kept
            made_files_add(d.file("half.bin"));
            write_screen_and_report(d, ::open(d.file("ZEMA.REP").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
        },
        dir);
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_EQ(ended.screen, screen_text() + "\n" + kStopped + "\n");
    EXPECT_EQ(read_file(dir.file("ZEMA.REP")), report_text() + "\n" + kStopped);
    EXPECT_FALSE(file_exists_at(dir.file("half.bin")));
    EXPECT_EQ(read_file(dir.file("other.bin")), "other");
}

TEST(SignalHandler, TellsOfAReportThatLostAWrite) {
    ScratchDir dir;
    Ended ended =
        run_child([](const ScratchDir& d) { write_screen_and_report(d, ::open("/dev/full", O_WRONLY)); }, dir);
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_EQ(ended.screen, screen_text() + "\n" + kStopped + "\n" + kIncomplete + "\n");
}

}  // namespace
