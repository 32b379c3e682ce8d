#include "support/program.h"

#include <gtest/gtest.h>

#include "console/banner.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStepGap = std::chrono::milliseconds(200);

// Everything the child needs, prepared before fork: after it only
// async-signal-safe calls are made.
struct ChildPlan {
    std::vector<std::string> argv_text;
    std::vector<char*> argv;
    std::string dir;
    size_t address_space = 0;  // 0: no limit
    size_t file_limit = 0;     // 0: no limit
    bool ignore_hangup = false;

    ChildPlan(const std::string& d, const std::vector<std::string>& args, size_t as) : dir(d), address_space(as) {
        argv_text.push_back(ZEMA_BINARY);
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
};

// Runs in the child once its descriptors are in place; never returns.
[[noreturn]] void exec_child(const ChildPlan& plan) {
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (plan.address_space != 0) {
        rlimit as{plan.address_space, plan.address_space};
        ::setrlimit(RLIMIT_AS, &as);
    }
    if (plan.file_limit != 0) {
        rlimit fsize{plan.file_limit, plan.file_limit};
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: a write past the limit fails instead
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
    if (plan.ignore_hangup) ::signal(SIGHUP, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(plan.dir.c_str()) != 0) ::_exit(126);
    ::execv(plan.argv[0], plan.argv.data());
    static const char kFailed[] = "exec of the program failed\n";
    ssize_t ignored = ::write(2, kFailed, sizeof kFailed - 1);
    (void)ignored;
    ::_exit(127);
}

void record_status(ProgramRun& run, int status) {
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
}

int ms_until(Clock::time_point t) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Appends what `fd` has now, waiting at most `timeout_ms`. False at end of file or error.
bool read_some(int fd, std::string& out, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buf[4096];
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) return false;
    out.append(buf, static_cast<size_t>(got));
    return true;
}

std::string describe(const std::vector<std::string>& args) {
    std::string text = "zema";
    for (const std::string& a : args) text += " '" + a + "'";
    return text;
}

// With `screen` null, standard output and error both go to the capture pipe.
ProgramRun run_captured(const ChildPlan& plan, const std::vector<std::string>& args, int timeout_s,
                        const ScreenKind* screen = nullptr) {
    ProgramRun run;
    std::fflush(nullptr);  // the child must not repeat what this process has buffered
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    int gone[2] = {-1, -1};  // ReaderGone: a pipe nobody will ever read
    if (screen != nullptr && *screen == ScreenKind::ReaderGone) {
        if (::pipe2(gone, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
        ::close(gone[0]);
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    if (pid == 0) {
        ::setsid();
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(out[1], 2) < 0) ::_exit(126);
        if (screen != nullptr) {
            if (*screen == ScreenKind::Closed) ::close(1);
            if (*screen == ScreenKind::ReaderGone && ::dup2(gone[1], 1) < 0) ::_exit(126);
            if (*screen == ScreenKind::Full) {
                int full = ::open("/dev/full", O_WRONLY);
                if (full < 0 || ::dup2(full, 1) < 0) ::_exit(126);
            }
        }
        exec_child(plan);
    }
    ::close(out[1]);
    if (gone[1] >= 0) ::close(gone[1]);
    if (screen != nullptr && *screen == ScreenKind::SlowReader) std::this_thread::sleep_for(std::chrono::seconds(2));
    auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    bool timed_out = false;
    while (read_some(out[0], run.screen, ms_until(deadline))) {
        if (Clock::now() >= deadline) {
            timed_out = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    record_status(run, status);
    if (timed_out) ADD_FAILURE() << describe(args) << " ran longer than " << timeout_s << " s; screen:\n" << run.screen;
    return run;
}

bool same_mode(const struct termios& a, const struct termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace

ScratchDir::ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zema-test.XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << templ << ": " << std::strerror(errno);
        return;
    }
    path = templ;
}

ScratchDir::~ScratchDir() {
    if (path.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // A test may have made folders read-only; give them back before removing.
    ::chmod(path.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path, ec);
}

std::string banner_text() {
    std::string text;
    std::string* saved = g_screen_capture;
    g_screen_capture = &text;
    print_banner();
    g_screen_capture = saved;
    return text;
}

std::string ScratchDir::file(const std::string& name) const { return path + "/" + name; }

void write_file(const std::string& path, std::string_view content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool file_exists_at(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

ProgramRun run_batch(const std::string& dir, const std::vector<std::string>& args, int timeout_s) {
    return run_captured(ChildPlan(dir, args, 0), args, timeout_s);
}

ProgramRun run_batch_with_memory_limit(const std::string& dir, const std::vector<std::string>& args,
                                       size_t address_space, int timeout_s) {
    return run_captured(ChildPlan(dir, args, address_space), args, timeout_s);
}

ProgramRun run_batch_with_file_limit(const std::string& dir, const std::vector<std::string>& args, size_t max_file_size,
                                     int timeout_s) {
    ChildPlan plan(dir, args, 0);
    plan.file_limit = max_file_size;
    return run_captured(plan, args, timeout_s);
}

ProgramRun run_batch_with_screen(const std::string& dir, const std::vector<std::string>& args, ScreenKind kind,
                                 int timeout_s) {
    return run_captured(ChildPlan(dir, args, 0), args, timeout_s, &kind);
}

namespace {

// Runs `child` (which must not return) in a forked process whose controlling
// terminal, standard output and error are a fresh pty, and plays `steps`.
template <typename Child>
ProgramRun pty_session(const Child& child, const std::vector<PtyStep>& steps, int timeout_s, const std::string& what) {
    ProgramRun run;
    int master = -1, slave = -1;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return run;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    struct termios before {};
    ::tcgetattr(slave, &before);
    before.c_oflag &= static_cast<tcflag_t>(~ONLCR);
    ::tcsetattr(slave, TCSANOW, &before);
    ::tcgetattr(slave, &before);

    std::fflush(nullptr);  // the child must not repeat what this process has buffered
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(master);
        ::close(slave);
        return run;
    }
    if (pid == 0) {
        ::setsid();
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (::ioctl(slave, TIOCSCTTY, 0) != 0 || null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(slave, 1) < 0 ||
            ::dup2(slave, 2) < 0)
            ::_exit(126);
        child();
    }

    // The parent keeps its own slave descriptor, so the pty and its mode
    // outlive the child and can be read after it has ended.
    auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    auto last_send = Clock::now() - kStepGap;
    size_t next_step = 0;
    size_t search_from = 0;
    int status = 0;
    bool ended = false;
    bool timed_out = false;
    bool hung_up = false;
    while (!ended) {
        read_some(master, run.screen, 10);
        while (next_step < steps.size()) {
            const PtyStep& step = steps[next_step];
            size_t at = search_from;
            if (!step.wait_for.empty()) {
                at = run.screen.find(step.wait_for, search_from);
                if (at == std::string::npos) break;
                at += step.wait_for.size();
            }
            if (Clock::now() - last_send < kStepGap) break;
            search_from = at;
            if (step.before_send) step.before_send();
            if (!step.send.empty() && ::write(master, step.send.data(), step.send.size()) < 0)
                ADD_FAILURE() << "write to pty: " << std::strerror(errno);
            if (step.signal != 0) ::kill(pid, step.signal);
            if (step.hang_up && !hung_up) {
                // The last master descriptor closed: the kernel hangs the terminal up.
                ::close(master);
                master = -1;
                hung_up = true;
            }
            last_send = Clock::now();
            ++next_step;
        }
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
        } else if (Clock::now() >= deadline) {
            timed_out = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            ended = true;
        }
    }
    record_status(run, status);
    if (!hung_up) {
        struct termios after {};
        ::tcgetattr(slave, &after);
        run.mode_restored = same_mode(before, after);
    }
    // With the last slave descriptor closed the master reads the rest, then fails.
    ::close(slave);
    while (!hung_up) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        char buf[4096];
        ssize_t got = ::read(master, buf, sizeof buf);
        if (got <= 0) break;
        run.screen.append(buf, static_cast<size_t>(got));
    }
    if (!hung_up) ::close(master);
    if (timed_out)
        ADD_FAILURE() << what << " ran longer than " << timeout_s << " s; screen:\n" << run.screen;
    else if (next_step < steps.size())
        ADD_FAILURE() << what << " ended before step " << next_step << " (waiting for \"" << steps[next_step].wait_for
                      << "\"); screen:\n"
                      << run.screen;
    return run;
}

}  // namespace

ProgramRun run_in_pty(const std::string& dir, const std::vector<std::string>& args, const std::vector<PtyStep>& steps,
                      int timeout_s) {
    ChildPlan plan(dir, args, 0);
    return pty_session([&plan] { exec_child(plan); }, steps, timeout_s, describe(args));
}

ProgramRun run_in_pty_ignoring_hangup(const std::string& dir, const std::vector<std::string>& args,
                                      const std::vector<PtyStep>& steps, int timeout_s) {
    ChildPlan plan(dir, args, 0);
    plan.ignore_hangup = true;
    return pty_session([&plan] { exec_child(plan); }, steps, timeout_s, describe(args));
}

ProgramRun run_function_in_pty(void (*body)(), const std::vector<PtyStep>& steps, int timeout_s) {
    auto child = [body] {
        g_screen_capture = nullptr;
        screen_setup();
        keyboard_open();
        body();
        keyboard_restore();
        screen_flush();
        ::_exit(0);
    };
    return pty_session(child, steps, timeout_s, "the function");
}
