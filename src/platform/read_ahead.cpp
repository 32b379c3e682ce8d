// The window: entries for the articles planned, from the oldest one still
// held to the last one planned. Workers claim entries in plan order, a few
// at a time, and read them outside any lock; each entry's state is an atomic
// that says who owns its fields (a worker while it reads, the main thread
// once it is read), and the main thread waits on that state alone, so an
// article costs no lock of its own on either side. The lock guards only the
// list of entries and the claim counter, and is taken when the main thread
// plans a batch of entries or lets go of one.
//
// The window holds at most kAhead articles beyond the last one opened and at
// most kBudget bytes; bytes kept for articles already opened (for an error
// copy of the same target) give way to reading ahead. The run's own
// deletions and creations bump an epoch: an entry read before a deletion of
// its file, or that failed before any of them, is read again; so is every
// entry read before the run last waited for the user, who may have changed
// any file meanwhile. The buffers of small articles are kept when they are
// let go of and filled again for the next ones, so that such an article
// costs the allocator nothing on either thread.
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
constexpr size_t kBudget = size_t{2} * 1024 * 1024;
constexpr size_t kClaimBatch = 4;
constexpr size_t kPopBatch = 16;
constexpr unsigned kMaxDefaultThreads = 8;
constexpr size_t kSmallBuffer = STREAM_FIRST_READ;  // the buffer of a small article, or of a head read

// Planned: nobody has it yet. Reading: a worker owns its fields. Ready: read;
// the main thread owns it. Taken: opened by the main thread, or read by it
// itself. Abandoned: let go of while a worker read it; the worker drops it.
enum State : int { kPlanned, kReading, kReady, kTaken, kAbandoned };

struct Entry {
    PlannedRead what;
    bool whole = false;  // read all of it when it fits
    std::atomic<int> state{kPlanned};
    uint64_t planned = 0;  // the run's deletions and creations when it was planned
    uint64_t epoch = 0;    // the run's deletions and creations when the read began
    int error = 0;         // errno of an open that failed
    bool filled = false;   // `bytes` hold what a worker read
    int fd = -1;           // a head read: the descriptor, for the rest
    FileId id{};
    uint64_t size = 0;
    std::shared_ptr<char[]> bytes;  // of kSmallBuffer bytes when `charge` fits them
    std::shared_ptr<char[]> spare;  // such a buffer, from an article let go of, for the worker to fill
    size_t got = 0;
    size_t charge = 0;  // bytes counted against the budget
};

std::mutex g_lock;
std::condition_variable g_work;  // workers wait for entries and room
std::deque<std::shared_ptr<Entry>> g_window;
size_t g_base = 0;        // plan index of g_window.front()
size_t g_planned = 0;     // plan index after the last entry in the window
size_t g_next_claim = 0;  // the next entry a worker takes
bool g_stopping = false;
// The main thread's own.
size_t g_let_go = 0;     // entries before this index are let go of, not yet out of the window
size_t g_next_open = 0;  // one past the last entry opened
size_t g_count = 0;
ReadAmount g_amount = ReadAmount::Head;
std::function<PlannedRead(size_t)> g_plan;
std::vector<std::thread> g_workers;
std::vector<std::pair<uint64_t, FileId>> g_forgotten;  // (epoch after, id)
uint64_t g_forgot_all = 0;                             // the epoch after the last wait for the user
std::vector<FileId> g_writing;                         // files the run has open for writing
std::vector<std::shared_ptr<char[]>> g_spares;         // small buffers let go of, for the entries planned next
size_t g_room_from = 0;                                // entries before it have had their bytes dropped for room
// Both sides.
std::atomic<size_t> g_held{0};  // bytes counted against the budget
std::atomic<uint64_t> g_epoch{0};
std::atomic<bool> g_noatime{true};
bool g_inputs_reach_here = true;  // the main thread's

// The window watches the run's own files from the start, so that it knows a
// file that is being written before any plan is made (the report file).
[[maybe_unused]] const bool g_watching = [] {
    g_file_watch = FileWatch{read_ahead_may_read, read_ahead_writing, read_ahead_forget};
    return true;
}();

bool room_for_block() {
    size_t held = g_held.load();
    return held + STREAM_READ_BLOCK <= kBudget || held == 0;  // one article is always allowed
}

// Lets go of the bytes of an entry its caller owns.
void drop(Entry& e) {
    g_held -= e.charge;
    e.charge = 0;
    e.filled = false;
    e.bytes.reset();
    if (e.fd >= 0) ::close(e.fd);
    e.fd = -1;
}

// Main thread: keeps a small buffer that nothing else holds for an entry planned later.
void keep_spare(std::shared_ptr<char[]>& buffer) {
    if (buffer && buffer.use_count() == 1 && g_spares.size() < kAhead) g_spares.push_back(std::move(buffer));
    buffer.reset();
}

// Main thread: lets go of the bytes of an entry it owns, keeping its small
// buffers, so that an article that fits one costs no allocation on either thread.
void drop_keeping(Entry& e) {
    if (e.charge <= kSmallBuffer) keep_spare(e.bytes);
    keep_spare(e.spare);
    drop(e);
}

// Wakes the workers when bytes were let go of while the budget held them back.
void wake_if_room(size_t held_before) {
    if (g_held.load() < held_before && held_before + STREAM_READ_BLOCK > kBudget) {
        // One worker: it wakes the next when there is more to claim.
        std::lock_guard<std::mutex> guard(g_lock);
        g_work.notify_one();
    }
}

// Main thread: plans entries once the window is half empty, so that it wakes
// one worker once for many entries (each worker that claims some wakes the
// next while more are waiting).
void fill() {
    if (g_planned >= g_count || g_planned >= g_next_open + kAhead / 2) return;
    std::vector<std::shared_ptr<Entry>> more;
    for (size_t i = g_planned; i < g_count && i < g_next_open + kAhead; ++i) {
        auto e = std::make_shared<Entry>();
        e->what = g_plan(i);
        e->whole = g_amount == ReadAmount::Whole;
        e->planned = g_epoch.load();
        if (e->what.path.empty()) {
            e->state = kTaken;
        } else if (!g_spares.empty()) {
            e->spare = std::move(g_spares.back());
            g_spares.pop_back();
        }
        more.push_back(std::move(e));
    }
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& e : more) g_window.push_back(std::move(e));
    g_planned += more.size();
    g_work.notify_one();
}

// Main thread: the entry of plan index `index`, if the window still has it.
Entry* entry_at(size_t index) {
    if (index < g_let_go || index >= g_planned) return nullptr;
    return g_window[index - g_base].get();
}

// Main thread: lets go of an entry, whoever has it.
void let_go(Entry& e) {
    int st = kPlanned;
    if (e.state.compare_exchange_strong(st, kTaken)) {  // nobody read it
        keep_spare(e.spare);
        return;
    }
    if (st == kReading && e.state.compare_exchange_strong(st, kAbandoned)) return;
    if (st == kReady || st == kTaken) drop_keeping(e);
}

// Main thread: drops the bytes kept for entries already opened while reading ahead lacks room.
void make_room() {
    if (room_for_block()) return;
    size_t held = g_held.load();
    // From where the last call stopped, so that a target of many parts costs
    // no walk over all of them for each.
    size_t i = g_room_from > g_let_go ? g_room_from : g_let_go;
    for (; i < g_next_open && i < g_planned && !room_for_block(); ++i) {
        Entry& e = *g_window[i - g_base];
        if (e.state.load() == kTaken) drop_keeping(e);
    }
    g_room_from = i;
    wake_if_room(held);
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

// Reads `n` bytes of `fd` from `offset` on; returns how many came.
size_t read_at(int fd, uint64_t offset, char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Turns the block counted for an entry when it was claimed into the bytes to
// read: all of it when it fits one block; else for a whole read nothing, and
// for a head read what a stream reads first.
size_t reserve(uint64_t size, bool whole) {
    size_t n = size <= STREAM_READ_BLOCK ? static_cast<size_t>(size) : whole ? 0 : STREAM_FIRST_READ;
    g_held -= STREAM_READ_BLOCK - n;
    return n;
}

// Worker: opens and reads an entry it holds in the Reading state.
void read_entry(Entry& e) {
    const PlannedRead& what = e.what;
    int fd = open_for_reading(what.path);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EINVAL;
    }
    auto file_size = static_cast<uint64_t>(st.st_size);
    bool whole_file = what.offset == 0 && what.length == UINT64_MAX;
    if (fd >= 0 && !whole_file && (what.offset > file_size || what.length > file_size - what.offset)) {
        ::close(fd);
        fd = -1;
        errno = ERANGE;
    }
    if (fd < 0) {
        e.error = errno;
        g_held -= STREAM_READ_BLOCK;
        return;
    }
    e.id = FileId{st.st_dev, st.st_ino};
    e.size = whole_file ? file_size : what.length;
    e.charge = reserve(e.size, e.whole);
    try {
        if (e.charge > kSmallBuffer) {
            e.bytes = std::make_shared_for_overwrite<char[]>(e.charge);
        } else if (e.charge > 0) {
            e.bytes = e.spare ? std::move(e.spare) : std::make_shared_for_overwrite<char[]>(kSmallBuffer);
        }
        if (e.charge > 0) {
            e.got = read_at(fd, what.offset, e.bytes.get(), e.charge);
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        g_held -= e.charge;
        e.charge = 0;
        e.error = -1;  // the main thread then reads the file itself
        return;
    }
    if (e.got >= e.size) {
        ::close(fd);
        fd = -1;
    } else if (e.whole) {
        // The pass reads the rest itself: the kernel may fetch it from disk meanwhile.
        ::posix_fadvise(fd, static_cast<off_t>(what.offset), static_cast<off_t>(e.size), POSIX_FADV_WILLNEED);
    }
    e.fd = fd;
    e.filled = true;
}

void work() {
    std::vector<std::shared_ptr<Entry>> mine;
    std::unique_lock<std::mutex> lock(g_lock);
    for (;;) {
        g_work.wait(lock, [] { return g_stopping || (g_next_claim < g_planned && room_for_block()); });
        if (g_stopping) return;
        // A few entries at a time, fewer when the others would go idle; each
        // has a block counted against the budget until it is read.
        size_t spare = g_planned - g_next_claim;
        size_t batch = std::clamp<size_t>(spare / (g_workers.size() + 1), 1, kClaimBatch);
        for (size_t i = 0; i < batch && (i == 0 || room_for_block()); ++i) {
            mine.push_back(g_window[g_next_claim - g_base]);
            ++g_next_claim;
            g_held += STREAM_READ_BLOCK;
        }
        if (g_next_claim < g_planned) g_work.notify_one();
        lock.unlock();
        for (auto& e : mine) {
            int st = kPlanned;
            if (!e->state.compare_exchange_strong(st, kReading)) {  // the main thread took it
                g_held -= STREAM_READ_BLOCK;
                continue;
            }
            e->epoch = g_epoch.load();
            read_entry(*e);
            st = kReading;
            if (e->state.compare_exchange_strong(st, kReady)) {
                e->state.notify_one();
            } else {  // let go of meanwhile
                size_t held = g_held.load();
                drop(*e);
                wake_if_room(held);
            }
        }
        mine.clear();
        lock.lock();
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
    {
        std::lock_guard<std::mutex> guard(g_lock);  // the workers read g_workers.size()
        try {
            for (unsigned i = 1; i < threads; ++i) g_workers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer workers, or none: the pass then reads for itself.
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

StreamSlot open_from_disk(const PlannedRead& what, const char* mode) {
    if (what.offset == 0 && what.length == UINT64_MAX) return stream_open(what.path, mode);
    return stream_open_range(what.path, what.offset, what.length, mode);
}

// True when what a worker read for `e` no longer stands.
bool stale(const Entry& e) {
    if (std::find(g_writing.begin(), g_writing.end(), e.id) != g_writing.end()) return true;
    if (e.epoch == g_epoch.load()) return false;
    if (e.error != 0 || e.epoch < g_forgot_all) return true;
    return std::any_of(g_forgotten.begin(), g_forgotten.end(),
                       [&e](const auto& gone) { return gone.first > e.epoch && gone.second == e.id; });
}

// Main thread: forgets the deletions that every entry still to be opened was
// planned after (so read after), which no longer make any of them stale.
void prune_forgotten() {
    uint64_t oldest = g_let_go < g_planned ? g_window[g_let_go - g_base]->planned : g_epoch.load();
    auto keep = std::find_if(g_forgotten.begin(), g_forgotten.end(),
                             [oldest](const auto& gone) { return gone.first > oldest; });
    g_forgotten.erase(g_forgotten.begin(), keep);
}

// Main thread: empties the window; an entry a worker is reading goes when it is read.
void let_go_of_window() {
    for (size_t i = g_let_go; i < g_planned; ++i) let_go(*g_window[i - g_base]);
    g_forgotten.clear();
    std::lock_guard<std::mutex> guard(g_lock);
    g_window.clear();
    g_count = g_base = g_planned = g_next_claim = g_next_open = g_let_go = g_room_from = 0;
    g_plan = nullptr;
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

void read_ahead_start(size_t count, std::function<PlannedRead(size_t)> plan, ReadAmount amount) {
    start_workers();
    let_go_of_window();
    g_count = count;
    g_plan = std::move(plan);
    g_amount = amount;
    fill();
}

StreamSlot read_ahead_open(size_t index, const char* mode) {
    if (index >= g_next_open) g_next_open = index + 1;
    fill();
    Entry* e = entry_at(index);
    if (e == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    int st = kPlanned;
    if (g_workers.empty() || e->state.compare_exchange_strong(st, kTaken)) return open_from_disk(e->what, mode);
    while ((st = e->state.load(std::memory_order_acquire)) == kReading) e->state.wait(kReading);
    make_room();
    if (stale(*e) || !e->filled) {
        size_t held = g_held.load();
        drop_keeping(*e);
        e->state = kTaken;
        wake_if_room(held);
        return open_from_disk(e->what, mode);
    }
    e->state = kTaken;
    int fd = e->fd;
    e->fd = -1;  // the stream owns it now; a second open reads from the file
    StreamSlot s = stream_from_read(fd, e->id, e->what.offset, e->size, e->bytes, e->got, mode);
    if (fd >= 0) {
        size_t held = g_held.load();
        drop_keeping(*e);
        wake_if_room(held);
    }
    return s;
}

void read_ahead_release(size_t index) {
    if (index > g_planned) index = g_planned;
    size_t held = g_held.load();
    for (; g_let_go < index; ++g_let_go) let_go(*g_window[g_let_go - g_base]);
    wake_if_room(held);
    if (g_let_go - g_base >= kPopBatch || g_let_go == g_planned) {
        std::lock_guard<std::mutex> guard(g_lock);
        while (g_base < g_let_go) {
            g_window.pop_front();
            ++g_base;
        }
        if (g_next_claim < g_base) g_next_claim = g_base;
    }
    if (g_next_open < g_let_go) g_next_open = g_let_go;
    prune_forgotten();
    fill();
}

void read_ahead_stop() {
    let_go_of_window();
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_stopping = true;
        g_work.notify_all();
    }
    for (std::thread& t : g_workers) t.join();
    g_workers.clear();
    g_spares.clear();
    g_stopping = false;
}

void read_ahead_forget(const FileId* ids, size_t n) {
    uint64_t epoch = g_epoch.fetch_add(1) + 1;
    for (size_t i = 0; i < n; ++i) g_forgotten.emplace_back(epoch, ids[i]);
}

void read_ahead_inputs_reach_here(bool reach) { g_inputs_reach_here = reach; }

bool read_ahead_may_read(const std::string& path) { return g_inputs_reach_here || path.find('/') != std::string::npos; }

void read_ahead_writing(FileId id, bool open) {
    if (open) {
        g_writing.push_back(id);
    } else if (auto at = std::find(g_writing.begin(), g_writing.end(), id); at != g_writing.end()) {
        g_writing.erase(at);
        read_ahead_forget(&id, 1);
    }
}

void read_ahead_forget_all() {
    g_forgot_all = g_epoch.fetch_add(1) + 1;
    g_forgotten.clear();  // what was read before is stale anyway, what is read after was never touched
}
