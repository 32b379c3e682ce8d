// A run started as a background job of a terminal must not stop itself by
// changing the terminal's mode; it has no keyboard, so its questions are
// answered No at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "support/program.h"

namespace {

std::string g_folder;

// Starts zema in a process group of its own, which is not the terminal's
// foreground group, and reports how it ended.
void run_in_background() {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (::chdir(g_folder.c_str()) != 0) ::_exit(126);
        ::execl(ZEMA_BINARY, ZEMA_BINARY, "*.uue", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, WUNTRACED);
    std::printf("[%s %d]\n", WIFEXITED(status) ? "exit" : "stopped", WIFEXITED(status) ? WEXITSTATUS(status) : 0);
    std::fflush(stdout);
}

TEST(BackgroundJob, AnswersNoWithoutTouchingTheTerminal) {
    ScratchDir dir;
    write_file(dir.file("ZEMA.REP"), "an older report");
    g_folder = dir.path;
    ProgramRun run = run_function_in_pty(run_in_background, {});
    EXPECT_NE(run.screen.find("File \"ZEMA.REP\" exists.  Replace (Yes/No)? N\n"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("[exit 0]"), std::string::npos) << run.screen;
    EXPECT_EQ(read_file(dir.file("ZEMA.REP")), "an older report");
}

}  // namespace
