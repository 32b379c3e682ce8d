// The window: entries for the articles planned, from the oldest one still
// held to the last one planned. Workers claim entries in plan order and
// read them outside the lock; the main thread fills the window from the
// pass's plan, opens entries, and lets go of those it has passed. The window
// holds at most kAhead articles beyond the last one opened and at most
// kBudget bytes, whichever comes first; bytes kept for articles already
// opened (for an error copy of the same target) give way to reading ahead.
// The run's own deletions and creations bump an epoch: an entry read before
// a deletion of its file, or that failed before any of them, is read again;
// so is every entry read before the run last waited for the user, who may
// have changed any file meanwhile.
#include "platform/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kAhead = 64;
constexpr size_t kBudget = size_t{8} * 1024 * 1024;
constexpr unsigned kMaxDefaultThreads = 8;

enum class State { Planned, Reading, Ready, Taken };

struct Entry {
    std::string path;
    State state = State::Planned;
    bool released = false;  // let go of while a worker read it
    uint64_t epoch = 0;     // the run's deletions and creations when the read began
    int error = 0;          // errno of an open that failed
    bool filled = false;    // `bytes` hold what a worker read
    int fd = -1;            // a head read: the descriptor, for the rest
    FileId id{};
    uint64_t size = 0;
    std::shared_ptr<char[]> bytes;
    size_t got = 0;
    size_t charge = 0;  // bytes counted against the budget
};

std::mutex g_lock;
std::condition_variable g_work;   // workers wait for entries and room
std::condition_variable g_ready;  // the main thread waits for an entry
std::deque<std::shared_ptr<Entry>> g_window;
size_t g_base = 0;        // plan index of g_window.front()
size_t g_planned = 0;     // plan index after the last entry in the window
size_t g_next_claim = 0;  // the next entry a worker takes
size_t g_next_open = 0;   // one past the last entry opened
size_t g_count = 0;
size_t g_held = 0;  // bytes counted against the budget
ReadAmount g_amount = ReadAmount::Head;
std::function<std::string(size_t)> g_path_of;
bool g_stopping = false;
std::vector<std::thread> g_workers;
std::atomic<uint64_t> g_epoch{0};
std::atomic<bool> g_noatime{true};
std::vector<std::pair<uint64_t, FileId>> g_forgotten;  // main thread only: (epoch after, id)
uint64_t g_forgot_all = 0;                             // main thread only: the epoch after the last wait for the user

void close_fd(Entry& e) {
    if (e.fd >= 0) ::close(e.fd);
    e.fd = -1;
}

// Lets go of an entry's bytes (the lock held).
void drop(Entry& e) {
    g_held -= e.charge;
    e.charge = 0;
    e.filled = false;
    e.bytes.reset();
    close_fd(e);
}

// Puts planned entries into the window (the lock held).
void fill() {
    while (g_planned < g_count && g_planned < g_next_open + kAhead) {
        auto e = std::make_shared<Entry>();
        e->path = g_path_of(g_planned);
        if (e->path.empty()) e->state = State::Taken;
        g_window.push_back(std::move(e));
        ++g_planned;
    }
}

// Gives way to reading ahead: drops the bytes of entries already opened (the lock held).
void make_room(size_t need) {
    for (size_t i = 0; i < g_window.size() && g_base + i < g_next_open && g_held + need > kBudget; ++i)
        if (g_window[i]->state == State::Taken) drop(*g_window[i]);
}

bool may_claim() {
    if (g_next_claim >= g_planned) return false;
    make_room(STREAM_READ_BLOCK);
    // Room for a first block, or nothing read ahead at all: one article is always allowed.
    return g_held + STREAM_READ_BLOCK <= kBudget || g_held == 0;
}

int open_for_reading(const std::string& path) {
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (g_noatime.load(std::memory_order_relaxed)) {
        int fd = ::open(path.c_str(), flags | O_NOATIME);
        if (fd >= 0 || errno != EPERM) return fd;
        g_noatime.store(false, std::memory_order_relaxed);  // not the file's owner
    }
    return ::open(path.c_str(), flags);
}

// Reads `n` bytes from the start of `fd`; returns how many came.
size_t read_at_start(int fd, char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Opens and reads one entry outside the lock; `lock` is held on return.
void read_entry(Entry& e, std::unique_lock<std::mutex>& lock) {
    std::string path = e.path;
    lock.unlock();
    int fd = open_for_reading(path);
    struct stat st {};
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        ::close(fd);
        fd = -1;
    }
    lock.lock();
    if (fd < 0) {
        e.error = error;
        return;
    }
    e.id = FileId{st.st_dev, st.st_ino};
    e.size = static_cast<uint64_t>(st.st_size);
    // All of it when it fits what is left of the budget, else its first block.
    size_t want = e.size < STREAM_READ_BLOCK ? static_cast<size_t>(e.size) : STREAM_READ_BLOCK;
    if (g_amount == ReadAmount::Whole && e.size <= kBudget) {
        make_room(static_cast<size_t>(e.size));
        if (g_held + e.size <= kBudget) want = static_cast<size_t>(e.size);
    }
    e.charge = want;
    g_held += want;
    lock.unlock();
    std::shared_ptr<char[]> bytes;
    size_t got = 0;
    try {
        if (want > 0) {
            bytes = std::make_unique_for_overwrite<char[]>(want);
            got = read_at_start(fd, bytes.get(), want);
        }
    } catch (const std::bad_alloc&) {
        // The main thread then reads the file itself.
        ::close(fd);
        lock.lock();
        g_held -= e.charge;
        e.charge = 0;
        e.error = -1;
        return;
    }
    if (got >= e.size) {
        ::close(fd);
        fd = -1;
    }
    lock.lock();
    e.fd = fd;
    e.bytes = std::move(bytes);
    e.got = got;
    e.filled = true;
}

void work() {
    std::unique_lock<std::mutex> lock(g_lock);
    for (;;) {
        g_work.wait(lock, [] { return g_stopping || may_claim(); });
        if (g_stopping) return;
        std::shared_ptr<Entry> e = g_window[g_next_claim - g_base];
        ++g_next_claim;
        if (e->state != State::Planned) continue;
        e->state = State::Reading;
        e->epoch = g_epoch.load();
        read_entry(*e, lock);
        e->state = State::Ready;
        if (e->released) drop(*e);
        g_ready.notify_all();
        g_work.notify_all();
    }
}

void start_workers() {
    unsigned threads = read_ahead_threads();
    if (threads <= 1 || !g_workers.empty()) return;
    // Signals belong to the main thread, whose handlers write out the report.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    try {
        for (unsigned i = 1; i < threads; ++i) g_workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer workers, or none: the pass then reads for itself.
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// True when what a worker read for `e` no longer stands (main thread).
bool stale(const Entry& e) {
    if (e.epoch == g_epoch.load()) return false;
    if (e.error != 0 || e.epoch < g_forgot_all) return true;
    return std::any_of(g_forgotten.begin(), g_forgotten.end(),
                       [&e](const auto& gone) { return gone.first > e.epoch && gone.second == e.id; });
}

StreamSlot open_from_disk(const std::string& path, const char* mode) { return stream_open(path, mode); }

// Empties the window; an entry a worker is reading goes when it is read (the lock held).
void let_go_of_window() {
    for (auto& e : g_window) {
        if (e->state == State::Reading)
            e->released = true;
        else
            drop(*e);
    }
    g_window.clear();
    g_count = g_base = g_planned = g_next_claim = g_next_open = 0;
    g_path_of = nullptr;
}

}  // namespace

unsigned read_ahead_threads() {
    if (const char* set = std::getenv("ZEMA_THREADS")) {
        char* end = nullptr;
        long n = std::strtol(set, &end, 10);
        if (end != set && *end == '\0' && n >= 1 && n <= 64) return static_cast<unsigned>(n);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    unsigned cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus)) : 1;
    if (cores < 1) cores = 1;
    return cores < kMaxDefaultThreads ? cores : kMaxDefaultThreads;
}

void read_ahead_start(size_t count, std::function<std::string(size_t)> path_of, ReadAmount amount) {
    start_workers();
    std::lock_guard<std::mutex> guard(g_lock);
    let_go_of_window();
    g_count = count;
    g_path_of = std::move(path_of);
    g_amount = amount;
    g_base = g_planned = g_next_claim = g_next_open = 0;
    fill();
    g_work.notify_all();
}

StreamSlot read_ahead_open(size_t index, const char* mode) {
    std::unique_lock<std::mutex> lock(g_lock);
    if (index < g_base || index >= g_count) {
        errno = ENOENT;
        return nullptr;
    }
    if (index >= g_next_open) g_next_open = index + 1;
    fill();
    g_work.notify_all();
    std::shared_ptr<Entry> e = g_window[index - g_base];
    if (g_workers.empty() || g_next_claim <= index) {
        // Nothing was or will be read for it: the pass reads it itself.
        if (g_next_claim <= index) g_next_claim = index + 1;
        e->state = State::Taken;
        lock.unlock();
        return open_from_disk(e->path, mode);
    }
    g_ready.wait(lock, [&] { return e->state == State::Ready || e->state == State::Taken; });
    if (stale(*e) || !e->filled) {
        drop(*e);
        e->state = State::Taken;
        std::string path = e->path;
        lock.unlock();
        return open_from_disk(path, mode);
    }
    e->state = State::Taken;
    int fd = e->fd;
    e->fd = -1;  // the stream owns it now; a second open reads from the file
    StreamSlot s = stream_from_read(fd, e->id, e->size, e->bytes, e->got, mode);
    if (fd >= 0) drop(*e);
    return s;
}

void read_ahead_release(size_t index) {
    std::lock_guard<std::mutex> guard(g_lock);
    while (g_base < index && !g_window.empty()) {
        Entry& e = *g_window.front();
        if (e.state == State::Reading)
            e.released = true;
        else
            drop(e);
        g_window.pop_front();
        ++g_base;
    }
    if (g_next_claim < g_base) g_next_claim = g_base;
    if (g_next_open < g_base) g_next_open = g_base;
    fill();
    g_work.notify_all();
}

void read_ahead_stop() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        let_go_of_window();
        g_stopping = true;
        g_work.notify_all();
    }
    for (std::thread& t : g_workers) t.join();
    g_workers.clear();
    g_stopping = false;
}

void read_ahead_forget(const FileId* ids, size_t n) {
    uint64_t epoch = g_epoch.fetch_add(1) + 1;
    for (size_t i = 0; i < n; ++i) g_forgotten.emplace_back(epoch, ids[i]);
}

void read_ahead_forget_all() { g_forgot_all = g_epoch.fetch_add(1) + 1; }
