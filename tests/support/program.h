// Test support: scratch folders, whole-file helpers, and runs of the built
// program, either without a terminal or inside a pseudo-terminal whose keys
// the test plays. The program never gets the developer's own terminal.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// Sets ZEMA_THREADS for the runs made in one scope that take this process's
/// environment (run_in_pty, run_batch_with_memory_limit); the value before
/// comes back at its end.
class RunThreads {
public:
    explicit RunThreads(const char* count);
    ~RunThreads();
    RunThreads(const RunThreads&) = delete;
    RunThreads& operator=(const RunThreads&) = delete;

private:
    std::string saved_ = "1";
};

/// What one run of the program left behind.
struct ProgramRun {
    std::string screen;         // standard output and error, byte for byte
    int exit_code = -1;         // -1 when it ended by a signal
    int signal = 0;             // the signal that ended it, or 0
    bool mode_restored = true;  // pty runs: the terminal's mode is as before the run
};

/// A fresh empty scratch folder (under $TMPDIR or /tmp), removed with all it holds by the destructor.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    /// The path of `name` inside the folder.
    std::string file(const std::string& name) const;
};

/// The banner exactly as the program writes it (without a line end).
std::string banner_text();

/// The banner and the two line ends that follow it, as a run's screen begins.
std::string banner_lines();

/// `report` with the time of its header line replaced by "Www Mmm DD hh:mm:ss YYYY".
std::string mask_time(std::string report);

/// Creates or truncates the file at `path` and writes `content` to it; fails the test on error.
void write_file(const std::string& path, std::string_view content);

/// The whole file at `path`, binary; empty (and a test failure) when it cannot be read.
std::string read_file(const std::string& path);

/// True when anything stands at `path`, a dangling symbolic link included.
bool file_exists_at(const std::string& path);

/// Runs ZEMA_BINARY in `dir` with `args` (the program name excluded), without a
/// controlling terminal (setsid in the child), standard input /dev/null,
/// standard output and error captured together. Ends it after `timeout_s`
/// (SIGKILL) and fails the test if so. Core dumps are switched off.
/// The run is made twice: with ZEMA_THREADS=1 in a copy of the scratch folder
/// that `dir` lies in (`args` that name that folder's path name the copy's),
/// then with ZEMA_THREADS=8 in `dir` itself; the test fails unless both leave
/// the same exit code, screen and tree under `dir` (ZEMA.REP's start time
/// aside), the copy's path read as the original's. Returns the second run.
/// The runners below do the same, except run_batch_with_memory_limit.
ProgramRun run_batch(const std::string& dir, const std::vector<std::string>& args, int timeout_s = 60);

/// As run_batch, made once, with this process's ZEMA_THREADS: for a folder
/// that cannot be copied as it stands (a small file system of its own).
ProgramRun run_batch_once(const std::string& dir, const std::vector<std::string>& args, int timeout_s = 60);

/// As run_batch, with the child's address space limited to `address_space` bytes (RLIMIT_AS);
/// made once, with this process's ZEMA_THREADS.
ProgramRun run_batch_with_memory_limit(const std::string& dir, const std::vector<std::string>& args,
                                       size_t address_space, int timeout_s = 60);

/// As run_batch, with no file of the child allowed to grow beyond `max_file_size`
/// bytes (RLIMIT_FSIZE) and SIGXFSZ ignored, so that a write past it fails as
/// on a full disk.
ProgramRun run_batch_with_file_limit(const std::string& dir, const std::vector<std::string>& args, size_t max_file_size,
                                     int timeout_s = 60);

/// As run_batch, with the child allowed at most `open_files` open descriptors
/// (RLIMIT_NOFILE), `inherited` of them open already when it starts.
ProgramRun run_batch_with_open_limit(const std::string& dir, const std::vector<std::string>& args, size_t open_files,
                                     size_t inherited = 0, int timeout_s = 60);

/// As run_batch, made as an unprivileged user (uid and gid 65534) when the
/// tests run as root, the scratch folder handed to that user first, so that
/// the permission bits a test sets are obeyed as they are for any user.
ProgramRun run_batch_unprivileged(const std::string& dir, const std::vector<std::string>& args, int timeout_s = 60);

/// Where run_batch_with_screen sends the program's standard output.
enum class ScreenKind {
    Closed,      // descriptor 1 closed when the program starts
    Full,        // /dev/full: every write fails with ENOSPC
    ReaderGone,  // a pipe whose reading end is closed: every write fails with EPIPE
    SlowReader,  // captured, but nothing is read for the first two seconds, so the pipe fills up
};

/// As run_batch, with standard output as `kind` says. `screen` holds what
/// reached standard error (with SlowReader, standard output too).
ProgramRun run_batch_with_screen(const std::string& dir, const std::vector<std::string>& args, ScreenKind kind,
                                 int timeout_s = 60);

/// One step of a terminal session: wait until `wait_for` has appeared on the
/// screen (after what earlier steps waited for; empty: no wait), run
/// `before_send` when given, then send `send` (raw bytes: "y", "\r", "\x1b",
/// "\x1b[D", ...), then, when non-zero, send `signal` to the program, then,
/// with `hang_up`, close the pty's master side, so that the kernel hangs the
/// program's terminal up (SIGHUP to its session, reads at their end); the
/// screen is then read no further and the terminal's mode not compared
/// (`mode_restored` stays true). Consecutive steps are at least 200 ms apart,
/// so a lone ESC is not read as the start of a sequence even on a busy machine.
struct PtyStep {
    std::string wait_for;
    std::string send;
    int signal = 0;
    std::function<void()> before_send = nullptr;  // run once the text has appeared, before sending
    bool hang_up = false;
};

/// Runs ZEMA_BINARY in `dir` inside a pseudo-terminal that is its controlling
/// terminal, standard output and error (standard input is /dev/null). The pty
/// does not turn "\n" into "\r\n" (ONLCR off), so the screen compares byte for
/// byte with a redirected run. Plays the steps, reads all output until the
/// program ends, and records whether the pty's c_lflag, c_iflag, VMIN and VTIME
/// after the run equal what they were before. Fails the test when a step's
/// text never appears or the run outlasts `timeout_s` (then SIGKILL).
ProgramRun run_in_pty(const std::string& dir, const std::vector<std::string>& args, const std::vector<PtyStep>& steps,
                      int timeout_s = 60);

/// As run_in_pty, with SIGHUP ignored by the program, as under nohup.
ProgramRun run_in_pty_ignoring_hangup(const std::string& dir, const std::vector<std::string>& args,
                                      const std::vector<PtyStep>& steps, int timeout_s = 60);

/// Runs `body` in a forked child set up as run_in_pty sets up the program:
/// the screen is unbuffered, the keyboard opened before `body` and restored
/// after it; then the child ends with exit code 0. Plays the steps against
/// what it writes.
ProgramRun run_function_in_pty(void (*body)(), const std::vector<PtyStep>& steps, int timeout_s = 20);
