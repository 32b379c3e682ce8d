#include "support/program.h"

#include <gtest/gtest.h>

#include "console/banner.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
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

// The user and group an unprivileged run is made as.
constexpr uid_t kNobody = 65534;

// Everything the child needs, prepared before fork: after it only
// async-signal-safe calls are made.
struct ChildPlan {
    std::vector<std::string> argv_text;
    std::vector<char*> argv;
    std::string dir;
    size_t address_space = 0;  // 0: no limit
    size_t file_limit = 0;     // 0: no limit
    size_t open_files = 0;     // 0: no limit
    size_t inherited = 0;      // descriptors open at the start, beside 0, 1 and 2
    bool ignore_hangup = false;
    bool unprivileged = false;          // run as kNobody when the tests run as root
    std::vector<std::string> env_text;  // empty: this process's environment
    std::vector<char*> env;

    ChildPlan(const std::string& d, const std::vector<std::string>& args, size_t as) : dir(d), address_space(as) {
        argv_text.push_back(ZEMA_BINARY);
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
    ChildPlan(const ChildPlan&) = delete;
    ChildPlan& operator=(const ChildPlan&) = delete;

    // This process's environment with ZEMA_THREADS set to `threads`.
    void set_threads(unsigned threads) {
        constexpr std::string_view kName = "ZEMA_THREADS=";
        env_text.clear();
        for (char** e = environ; *e != nullptr; ++e)
            if (!std::string_view(*e).starts_with(kName)) env_text.emplace_back(*e);
        env_text.push_back(std::string(kName) + std::to_string(threads));
        env.clear();
        for (std::string& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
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
    if (plan.open_files != 0) {
        rlimit files{plan.open_files, plan.open_files};
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    for (size_t i = 0; i < plan.inherited; ++i) ::open("/dev/null", O_RDONLY);
    if (plan.unprivileged && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
    if (plan.ignore_hangup) ::signal(SIGHUP, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(plan.dir.c_str()) != 0) ::_exit(126);
    if (plan.env.empty())
        ::execv(plan.argv[0], plan.argv.data());
    else
        ::execve(plan.argv[0], plan.argv.data(), plan.env.data());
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

RunThreads::RunThreads(const char* count) {
    if (const char* was = std::getenv("ZEMA_THREADS")) saved_ = was;
    ::setenv("ZEMA_THREADS", count, 1);
}

RunThreads::~RunThreads() { ::setenv("ZEMA_THREADS", saved_.c_str(), 1); }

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

std::string banner_lines() { return banner_text() + "\n\n"; }

std::string mask_time(std::string report) {
    const std::string head = "ZEMA Report File:  ZEMA started at ";
    if (report.compare(0, head.size(), head) == 0) report.replace(head.size(), 24, "Www Mmm DD hh:mm:ss YYYY");
    return report;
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

namespace {

// The run at one thread and the run at many, side by side. Each batch run is
// made twice: at ZEMA_THREADS=1 in a copy of the scratch folder, then at
// ZEMA_THREADS=8 in the folder itself. The copy is a scratch folder of its
// own, so its path is exactly as long as the original's and a screen that
// shows a path lays out the same; the copy's path is then read as the
// original's. The screens, exit codes and folder trees must be equal.

constexpr unsigned kManyThreads = 8;
constexpr int kMaxTreeDifferences = 10;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The scratch folder that `dir` lies in (or is), or empty when it lies in none.
std::string scratch_root(const std::string& dir) {
    const char* tmp = std::getenv("TMPDIR");
    std::string prefix = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zema-test.";
    size_t end = prefix.size() + 6;  // mkdtemp's six characters
    if (!dir.starts_with(prefix) || dir.size() < end || (dir.size() > end && dir[end] != '/')) return {};
    return dir.substr(0, end);
}

// The names in folder `path`, sorted; empty when it cannot be read.
std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// What can be read of the file at `path`; false when it cannot be opened.
bool read_whole(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buf, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

struct TreeCopy {
    std::string from_root, to_root;
    std::map<std::pair<dev_t, ino_t>, std::string> copied;  // files copied byte by byte, for their hard links
    bool ok = true;
};

// Copies what stands at `from` to `to` (which does not exist yet): folders
// with what they hold, links as links (a target inside the original scratch
// folder pointing into the copy), FIFOs; files as hard links of the same
// file, which is safe because the program never writes into a file it did
// not create (and cheap for folders of 65,536 files), else byte by byte,
// where the files of a hard link stay one file. Modes are kept.
void copy_entry(TreeCopy& c, const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
        c.ok = false;
        return;
    }
    mode_t mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0) c.ok = false;
        for (const std::string& name : names_in(from)) copy_entry(c, from + "/" + name, to + "/" + name);
        ::chmod(to.c_str(), mode);  // last: a read-only folder is filled first
    } else if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        target.resize(n < 0 ? 0 : static_cast<size_t>(n));
        if (target.starts_with(c.from_root + "/")) target = c.to_root + target.substr(c.from_root.size());
        if (::symlink(target.c_str(), to.c_str()) != 0) c.ok = false;
    } else if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(to.c_str(), mode) != 0) c.ok = false;
    } else if (S_ISREG(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) return;
        // Another file system (a mount inside the scratch folder): a copy of the bytes.
        auto key = std::make_pair(st.st_dev, st.st_ino);
        auto known = c.copied.find(key);
        if (known != c.copied.end()) {
            if (::link(known->second.c_str(), to.c_str()) != 0) c.ok = false;
            return;
        }
        c.copied.emplace(key, to);
        std::string content;
        read_whole(from, content);  // one this process cannot read is copied empty: the program cannot read it either
        int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) c.ok = false;
        if (fd >= 0) ::close(fd);
        ::chmod(to.c_str(), mode);
    }
}

std::string mask_report_time(std::string report) {
    const std::string head = "ZEMA Report File:  ZEMA started at ";
    if (report.starts_with(head) && report.size() >= head.size() + 24)
        report.replace(head.size(), 24, "Www Mmm DD hh:mm:ss YYYY");
    return report;
}

// Where two texts first differ, with a little of each around it.
std::string first_difference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    size_t from = at > 200 ? at - 200 : 0;
    return "first difference at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " / " +
           std::to_string(b.size()) + "\n--- at " + std::to_string(kManyThreads) + " threads:\n" + a.substr(from, 400) +
           "\n--- at 1 thread:\n" + b.substr(from, 400);
}

// Expects the trees at `many` (the folder itself) and `one` (its copy) to hold
// the same names, kinds, modes, contents and link targets; the report's start
// time is masked and the copy's path read as the original's.
void expect_same_tree(const std::string& many, const std::string& one, const std::string& rel,
                      const std::string& many_root, const std::string& one_root, int& differences) {
    std::vector<std::string> a = names_in(many + rel);
    std::vector<std::string> b = names_in(one + rel);
    if (a != b) {
        std::vector<std::string> only_a, only_b;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
        std::string text;
        for (size_t i = 0; i < only_a.size() && i < 5; ++i) text += " +" + only_a[i];
        for (size_t i = 0; i < only_b.size() && i < 5; ++i) text += " -" + only_b[i];
        ADD_FAILURE() << "folder ." << rel << " differs at " << kManyThreads
                      << " threads (+) from 1 thread (-):" << text;
        if (++differences >= kMaxTreeDifferences) return;
    }
    for (const std::string& name : a) {
        if (!std::binary_search(b.begin(), b.end(), name)) continue;
        std::string path = rel + "/" + name;
        struct stat sa {};
        struct stat sb {};
        ::lstat((many + path).c_str(), &sa);
        ::lstat((one + path).c_str(), &sb);
        std::string what;
        if (sa.st_mode != sb.st_mode) {
            what = "kind or mode";
        } else if (S_ISDIR(sa.st_mode)) {
            expect_same_tree(many, one, path, many_root, one_root, differences);
        } else if (S_ISLNK(sa.st_mode)) {
            std::error_code ec;
            std::string ta = std::filesystem::read_symlink(many + path, ec).string();
            std::string tb = replace_all(std::filesystem::read_symlink(one + path, ec).string(), one_root, many_root);
            if (ta != tb) what = "link target: " + ta + " / " + tb;
        } else if (S_ISREG(sa.st_mode) && (sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino)) {
            // (A file both runs left alone is still one file in both trees.)
            std::string ca, cb;
            bool ra = read_whole(many + path, ca);
            bool rb = read_whole(one + path, cb);
            if (name == "ZEMA.REP") {
                ca = mask_report_time(ca);
                cb = mask_report_time(replace_all(cb, one_root, many_root));
            }
            if (ra != rb || ca != cb) what = first_difference(ca, cb);
        }
        if (!what.empty()) {
            ADD_FAILURE() << "." << path << " differs between " << kManyThreads << " threads and 1: " << what;
            if (++differences >= kMaxTreeDifferences) return;
        }
        if (differences >= kMaxTreeDifferences) return;
    }
}

// Runs the program at one thread in a copy of the scratch folder and at many
// in the folder itself; expects both to end alike and returns the latter.
// What a compared run limits in the child; 0: nothing.
struct Limits {
    size_t file_size = 0;
    size_t open_files = 0;
    size_t inherited = 0;  // descriptors open at the start
    bool unprivileged = false;
};

// Gives the tree at `path` (not following links) to kNobody, so that a run
// made as that user may use it as the tests' own user could.
void hand_to_nobody(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    ::lchown(path.c_str(), kNobody, kNobody);
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ::lchown(it->path().c_str(), kNobody, kNobody);
}

ProgramRun run_compared(const std::string& dir, const std::vector<std::string>& args, Limits limits, int timeout_s,
                        const ScreenKind* screen = nullptr) {
    std::string root = scratch_root(dir);
    if (root.empty()) {
        ADD_FAILURE() << "a batch run outside a scratch folder has no copy to compare with: " << dir;
        return {};
    }
    ScratchDir copy;
    TreeCopy c{root, copy.path, {}, true};
    ::rmdir(copy.path.c_str());  // copied anew, with the original's mode
    copy_entry(c, root, copy.path);
    if (!c.ok) ADD_FAILURE() << "the scratch folder " << root << " could not be copied whole";

    std::vector<std::string> one_args;
    for (const std::string& a : args) one_args.push_back(replace_all(a, root, copy.path));
    ChildPlan one(copy.path + dir.substr(root.size()), one_args, 0);
    one.file_limit = limits.file_size;
    one.open_files = limits.open_files;
    one.inherited = limits.inherited;
    one.unprivileged = limits.unprivileged;
    one.set_threads(1);
    if (limits.unprivileged && ::geteuid() == 0) {
        hand_to_nobody(root);
        hand_to_nobody(copy.path);
    }
    ProgramRun single = run_captured(one, args, timeout_s, screen);

    ChildPlan many(dir, args, 0);
    many.file_limit = limits.file_size;
    many.open_files = limits.open_files;
    many.inherited = limits.inherited;
    many.unprivileged = limits.unprivileged;
    many.set_threads(kManyThreads);
    ProgramRun run = run_captured(many, args, timeout_s, screen);

    single.screen = replace_all(single.screen, copy.path, root);
    EXPECT_EQ(run.exit_code, single.exit_code) << describe(args) << ": the exit code differs with the thread count";
    EXPECT_EQ(run.signal, single.signal) << describe(args) << ": the ending signal differs with the thread count";
    if (run.screen != single.screen)
        ADD_FAILURE() << describe(args) << ": the screen differs with the thread count; "
                      << first_difference(run.screen, single.screen);
    int differences = 0;
    expect_same_tree(dir, copy.path + dir.substr(root.size()), "", root, copy.path, differences);
    return run;
}

}  // namespace

ProgramRun run_batch(const std::string& dir, const std::vector<std::string>& args, int timeout_s) {
    return run_compared(dir, args, {}, timeout_s);
}

ProgramRun run_batch_once(const std::string& dir, const std::vector<std::string>& args, int timeout_s) {
    return run_captured(ChildPlan(dir, args, 0), args, timeout_s);
}

// Not compared across thread counts: every worker's stack takes address
// space, so where the limit strikes depends on the thread count by nature.
ProgramRun run_batch_with_memory_limit(const std::string& dir, const std::vector<std::string>& args,
                                       size_t address_space, int timeout_s) {
    return run_captured(ChildPlan(dir, args, address_space), args, timeout_s);
}

ProgramRun run_batch_with_file_limit(const std::string& dir, const std::vector<std::string>& args, size_t max_file_size,
                                     int timeout_s) {
    return run_compared(dir, args, {max_file_size, 0}, timeout_s);
}

ProgramRun run_batch_with_open_limit(const std::string& dir, const std::vector<std::string>& args, size_t open_files,
                                     size_t inherited, int timeout_s) {
    return run_compared(dir, args, {0, open_files, inherited}, timeout_s);
}

ProgramRun run_batch_unprivileged(const std::string& dir, const std::vector<std::string>& args, int timeout_s) {
    Limits limits;
    limits.unprivileged = true;
    return run_compared(dir, args, limits, timeout_s);
}

ProgramRun run_batch_with_screen(const std::string& dir, const std::vector<std::string>& args, ScreenKind kind,
                                 int timeout_s) {
    return run_compared(dir, args, {}, timeout_s, &kind);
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
