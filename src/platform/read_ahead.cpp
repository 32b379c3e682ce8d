// The window: entries for the articles planned, from the oldest one still
// held to the last one planned; only the main thread touches the list. The
// entries planned and not yet claimed also stand in a queue without a lock
// (claim_queue.h), from which workers take them one at a time, in plan
// order, and read them. Each entry's state is an atomic that says who owns
// its fields (a worker while it reads, the main thread once it is read). So
// an article costs no lock and, in the steady state, no system call on
// either side: the main thread waits for an entry by spinning, then reads
// the entries no worker has claimed yet itself, and sleeps only when none is
// left; a worker sleeps only when there is nothing to take or no room, and
// the main thread wakes one when it plans a batch (a worker that sees many
// entries waiting wakes one more).
//
// The window holds at most kAhead articles beyond the last one opened and at
// most kBudget bytes; bytes kept for articles already opened (for an error
// copy of the same target) give way to reading ahead. What a worker read is
// read again when what the run did to files since makes it stale
// (read_ahead_watch.h). The buffers of small articles are kept when they are
// let go of and filled again for the next ones, so that such an article
// costs the allocator nothing on either thread.
#include "platform/read_ahead.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/claim_queue.h"
#include "platform/file_calls.h"
#include "platform/run_threads.h"
#include "platform/signal_catch.h"
#include "platform/thread_wait.h"

namespace {

constexpr size_t kAhead = 64;
constexpr size_t kBudget = size_t{2} * 1024 * 1024;
constexpr size_t kQueueCells = 256;  // more than the entries ever planned and not yet claimed
constexpr size_t kPopBatch = 16;
constexpr size_t kSmallBuffer = STREAM_FIRST_READ;  // the buffer of a small article, or of a head read
constexpr int kSpins = 4000;     // pauses before the main thread sleeps on an entry: some tens of microseconds
constexpr int kHelpAfter = 200;  // pauses before it reads the next entries itself while one is being read

// Planned: nobody has it yet. Reading: a worker owns its fields. Awaited: the
// same, and the main thread sleeps until it is read. Ready: read; the main
// thread owns it. Taken: opened by the main thread, or read by it itself.
// Abandoned: let go of while a worker read it; the worker drops it.
enum State : int { kPlanned, kReading, kAwaited, kReady, kTaken, kAbandoned };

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
    size_t ctrl_z = 0;  // where the first byte 26 among them stands (`got`: none), for a text stream
    size_t charge = 0;  // bytes counted against the budget
};

// The entries planned and not yet claimed: the main thread puts them in,
// workers (and the main thread, when it drops a plan) take them out.
ClaimQueue<std::shared_ptr<Entry>, kQueueCells> g_queue;
std::atomic<int> g_wake{0};    // bumped to wake sleeping workers
std::atomic<int> g_asleep{0};  // workers asleep or about to be
int g_worker_count = 0;        // the workers started; set before they start
std::atomic<bool> g_stopping{false};
// The main thread's own.
std::deque<std::shared_ptr<Entry>> g_window;
size_t g_base = 0;       // plan index of g_window.front()
size_t g_planned = 0;    // plan index after the last entry in the window
size_t g_let_go = 0;     // entries before this index are let go of, not yet out of the window
size_t g_next_open = 0;  // one past the last entry opened
size_t g_count = 0;
ReadAmount g_amount = ReadAmount::Head;
std::function<PlannedRead(size_t)> g_plan;
std::vector<std::thread> g_workers;
std::vector<std::shared_ptr<char[]>> g_spares;  // small buffers let go of, for the entries planned next
size_t g_room_from = 0;                         // entries before it have had their bytes dropped for room
// Both sides.
std::atomic<size_t> g_held{0};  // bytes counted against the budget

bool room_for_block() {
    size_t held = g_held.load();
    return held + STREAM_READ_BLOCK <= kBudget || held == 0;  // one article is always allowed
}

// Worker: counts a block against the budget for an entry about to be taken,
// when there is room; false when there is none.
bool reserve_block() {
    size_t held = g_held.load();
    do {
        if (held + STREAM_READ_BLOCK > kBudget && held != 0) return false;  // one article is always allowed
    } while (!g_held.compare_exchange_weak(held, held + STREAM_READ_BLOCK));
    return true;
}

// Wakes sleeping workers, if any: `all` after a stop, else one. What the
// main thread changed (the queue's tail, the bytes held, the stop) and the
// count of sleepers are all sequentially consistent, as are a worker's
// count of itself as asleep and its last look at them: so either the worker
// sees the change, or this sees the worker asleep and wakes it.
void wake_workers(bool all) {
    if (g_asleep.load() == 0) return;
    g_wake.fetch_add(1);
    futex_wake(g_wake, all ? INT_MAX : 1);
}

// Lets go of the bytes of an entry its caller owns.
void drop(Entry& e) {
    g_held -= e.charge;
    e.charge = 0;
    e.filled = false;
    e.bytes.reset();
    if (e.fd >= 0) close_file(e.fd);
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

// Wakes a worker when bytes were let go of while the budget held them back.
void wake_if_room(size_t held_before) {
    if (g_held.load() < held_before && held_before + STREAM_READ_BLOCK > kBudget) wake_workers(false);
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
        e->planned = read_ahead_epoch();
        if (e->what.path.empty()) {
            e->state = kTaken;
        } else if (!g_spares.empty()) {
            e->spare = std::move(g_spares.back());
            g_spares.pop_back();
        }
        more.push_back(std::move(e));
    }
    for (auto& e : more) {
        // A full queue leaves the entry planned: the main thread reads it itself.
        if (e->state.load() == kPlanned) g_queue.push(e);
        g_window.push_back(std::move(e));
    }
    g_planned += more.size();
    // A worker that is awake takes the new entries too; one more wakes only
    // when the main thread finds the workers behind (read_ahead_open).
    if (g_asleep.load() == g_worker_count) wake_workers(false);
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
    FileStat st;
    int fd = open_regular_file(what.path, st);
    const uint64_t file_size = st.size;
    bool whole_file = what.offset == 0 && what.length == UINT64_MAX;
    if (fd >= 0 && !whole_file && (what.offset > file_size || what.length > file_size - what.offset)) {
        close_file(fd);
        fd = -1;
        errno = ERANGE;
    }
    if (fd < 0) {
        e.error = errno;
        g_held -= STREAM_READ_BLOCK;
        return;
    }
    e.id = st.id;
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
            // Looked for here, where the bytes were just read: the pass then need not touch them all to find it.
            const void* z = std::memchr(e.bytes.get(), 26, e.got);
            e.ctrl_z = z != nullptr ? static_cast<size_t>(static_cast<const char*>(z) - e.bytes.get()) : e.got;
        }
    } catch (const std::bad_alloc&) {
        close_file(fd);
        g_held -= e.charge;
        e.charge = 0;
        e.error = -1;  // the main thread then reads the file itself
        return;
    }
    if (e.got >= e.size) {
        close_file(fd);
        fd = -1;
    } else if (e.whole) {
        // The pass reads the rest itself: the kernel may fetch it from disk meanwhile.
        read_soon(fd, what.offset, e.size);
    }
    e.fd = fd;
    e.filled = true;
}

// Worker: reads an entry it took from the queue, unless the main thread
// has taken it meanwhile; a block of the budget is counted for it.
void read_taken(const std::shared_ptr<Entry>& e) {
    int st = kPlanned;
    if (!e->state.compare_exchange_strong(st, kReading)) {  // the main thread took it
        g_held -= STREAM_READ_BLOCK;
        return;
    }
    e->epoch = read_ahead_epoch();
    read_entry(*e);
    st = kReading;
    if (e->state.compare_exchange_strong(st, kReady)) return;
    if (st == kAwaited) {  // the main thread sleeps until it is read
        e->state.store(kReady);
        futex_wake(e->state, 1);
    } else {  // let go of meanwhile
        size_t held = g_held.load();
        drop(*e);
        wake_if_room(held);
    }
}

void work() {
    std::shared_ptr<Entry> e;
    g_asleep.fetch_sub(1);
    while (!g_stopping.load()) {
        if (reserve_block()) {
            if (g_queue.pop(e)) {
                read_taken(e);
                e.reset();
                continue;
            }
            g_held -= STREAM_READ_BLOCK;
        }
        // Nothing to take, or no room: sleep until the main thread plans more or lets bytes go.
        const int seen = g_wake.load();
        g_asleep.fetch_add(1);
        if (!g_stopping.load() && (g_queue.waiting() == 0 || !room_for_block())) futex_wait(g_wake, seen);
        g_asleep.fetch_sub(1);
    }
}

void start_workers() {
    unsigned threads = run_threads();
    if (threads <= 1 || !g_workers.empty()) return;
    const SignalsHeld held(Held::All);
    // Each counts as asleep until it first looks for work.
    g_worker_count = static_cast<int>(threads) - 1;
    g_asleep = g_worker_count;
    try {
        for (unsigned i = 1; i < threads; ++i) g_workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer workers, or none: the pass then reads for itself.
    }
    g_asleep -= g_worker_count - static_cast<int>(g_workers.size());
    g_worker_count = static_cast<int>(g_workers.size());
}

// Main thread: waits until a worker has read `e` (mostly a short wait: the
// article is being read, often already in the page cache). Meanwhile it reads
// the next entries no worker has claimed yet itself, rather than spin or
// sleep: the pass needs them soon, and their bytes are then in its own cache.
void wait_while_read(Entry& e) {
    std::shared_ptr<Entry> next;
    for (int spin = 0; e.state.load(std::memory_order_acquire) == kReading; ++spin) {
        if (spin < kHelpAfter) {
            cpu_pause();
            continue;
        }
        if (!reserve_block()) break;
        if (!g_queue.pop(next)) {
            g_held -= STREAM_READ_BLOCK;
            break;
        }
        read_taken(next);
        next.reset();
    }
    wait_while(e.state, kReading, kAwaited, kSpins);
}

StreamSlot open_from_disk(const PlannedRead& what, const char* mode) {
    if (what.offset == 0 && what.length == UINT64_MAX) return stream_open(what.path, mode);
    return stream_open_range(what.path, what.offset, what.length, mode);
}

// True when what a worker read for `e` no longer stands.
bool stale(const Entry& e) { return read_ahead_stale(e.id, e.epoch, e.error != 0); }

// Main thread: forgets the deletions that every entry still to be opened was
// planned after (so read after), which no longer make any of them stale.
void prune_forgotten() {
    read_ahead_prune(g_let_go < g_planned ? g_window[g_let_go - g_base]->planned : read_ahead_epoch());
}

// Main thread: empties the window; an entry a worker is reading goes when it is read.
void let_go_of_window() {
    for (size_t i = g_let_go; i < g_planned; ++i) let_go(*g_window[i - g_base]);
    read_ahead_prune(read_ahead_epoch());
    // What is still queued was let go of: no worker is to take it.
    std::shared_ptr<Entry> e;
    while (g_queue.pop(e)) e.reset();
    g_window.clear();
    g_count = g_base = g_planned = g_next_open = g_let_go = g_room_from = 0;
    g_plan = nullptr;
}

}  // namespace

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
    if (g_workers.empty()) return open_from_disk(e->what, mode);
    if (e->state.compare_exchange_strong(st, kTaken)) {
        // The workers are behind: one more of them joins in.
        wake_workers(false);
        return open_from_disk(e->what, mode);
    }
    if (st == kReading) wake_workers(false);
    wait_while_read(*e);
    make_room();
    // A file created ahead and not yet taken is not there for the run: it is
    // removed, and the open from the file finds nothing.
    if (stale(*e) || !e->filled || file_created_ahead(e->id, e->size)) {
        size_t held = g_held.load();
        drop_keeping(*e);
        e->state = kTaken;
        wake_if_room(held);
        return open_from_disk(e->what, mode);
    }
    e->state = kTaken;
    int fd = e->fd;
    e->fd = -1;  // the stream owns it now; a second open reads from the file
    StreamSlot s = stream_from_read(fd, e->id, e->what.offset, e->size, e->bytes, e->got, mode, e->ctrl_z);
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
        while (g_base < g_let_go) {
            g_window.pop_front();
            ++g_base;
        }
    }
    if (g_next_open < g_let_go) g_next_open = g_let_go;
    prune_forgotten();
    fill();
}

void read_ahead_stop() {
    let_go_of_window();
    g_stopping = true;
    wake_workers(true);
    for (std::thread& t : g_workers) t.join();
    g_workers.clear();
    g_spares.clear();
    g_stopping = false;
    run_threads_forget();
}
