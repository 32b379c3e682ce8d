// A ring of cells (create_ahead_cell.h), numbered in the order the main
// thread plans them, cell n at n % g_ring_size. The main thread plans a cell
// (its name, then its state), and takes, withdraws or passes it; a creator
// thread claims a planned cell, creates its file and marks it created or
// failed (two creators take turns by their claims). The main thread waits
// for a cell only while a creator is creating its file; it spins a little
// first, then sleeps on the state. A creator sleeps when it has nothing
// planned before it, and is woken once for a batch of files; the second only
// when one falls behind.
//
// Files asked for early, while the analysis still runs and no plan exists,
// have cells of their own, in the order they were asked for; the creators
// take them when the ring has nothing. A file of the plan that takes one
// over needs no cell of the ring, and each the pass is done with leaves room
// in the ring for one more: so the creators go on past the files created
// early while the pass goes through them. Like every file created ahead they
// stay open until taken or removed, so that no other file can take their
// identity meanwhile; as many as the process may keep open beside what the
// rest of the run needs. A signal's handler walks the cells too
// (create_ahead_signal.cpp).
#include "platform/create_ahead.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/create_ahead_cell.h"
#include "platform/descriptors.h"
#include "platform/signal_catch.h"
#include "platform/thread_wait.h"

namespace {

constexpr size_t kSlots = 64;  // files created ahead at most, beside the room early files leave
constexpr size_t kWakeBatch = kSlots / 2;
constexpr size_t kBehind = kWakeBatch / 4;
// Two create faster than one that falls behind; more wait for each other in the folder.
constexpr unsigned kCreators = 2;
constexpr int kSpins = 4000;
constexpr size_t kEarly = 4096;  // files asked for early at most
// What the rest of the run may hold open: below that many allowed, it runs on one thread.
constexpr size_t kFilesForTheRest = 256;

using ahead::Cell;
using ahead::kAwaited;
using ahead::kCreated;
using ahead::kCreating;
using ahead::kDone;
using ahead::kFailed;
using ahead::kFree;
using ahead::kPlanned;
using ahead::still_there;

// The ring: kSlots cells, and one more for each file created early when a
// plan starts; made larger only while no creator runs and no cell holds a
// file, so that a signal's handler may walk it (ahead::g_shared).
std::unique_ptr<Cell[]> g_ring;
size_t g_ring_size = 0;
std::atomic<int> g_planned_word{0};  // bumped when the main thread wakes the creators, who sleep on it
std::atomic<int> g_creators_asleep{0};
std::atomic<size_t> g_creator_at{0};  // the next ring cell of the creator that moved last
std::atomic<bool>& g_stopping = ahead::g_shared.stopping;
std::vector<std::thread> g_creators;
// Early cells: allocated once and kept, so that a signal's handler may walk them.
std::unique_ptr<Cell[]> g_early;
std::atomic<size_t>& g_early_count = ahead::g_shared.early_count;  // asked for
std::atomic<size_t> g_early_next{0};                               // the next one a creator claims
// The main thread's own.
std::function<std::string(size_t)> g_name;
size_t g_count = 0;
size_t g_planned = 0;  // plan index after the last file planned
size_t g_passed = 0;   // files before it are taken or passed
// The cells of the files from g_passed to g_planned: of the ring, or early
// ones taken over.
std::deque<Cell*> g_window;
size_t g_ring_planned = 0;     // ring cells planned
size_t g_ring_passed = 0;      // ring cells taken or passed
size_t g_ring_room = kSlots;   // ring cells that may be planned beyond those: more for each early file passed
size_t g_woken_for = 0;        // ring cells planned when creators were last woken
size_t g_early_woken_for = 0;  // early files asked for when creators were last woken for them
std::unordered_map<std::string_view, size_t> g_early_by_name;  // over the early cells' names
size_t g_open_at_start = 0;                                    // descriptors the process had open before the run began
size_t g_early_most = SIZE_MAX;                                // files that may be created early; SIZE_MAX until known

// The creator: the same creation as a stream opened for writing.
void create(Cell& c) {
    c.id = FileId{};
    const int fd = g_stopping.load() ? -1 : create_new_file(c.name, &c.id);
    c.fd = fd;
    int was = kCreating;
    const int now = fd >= 0 ? kCreated : kFailed;
    if (!c.state.compare_exchange_strong(was, now)) {  // awaited
        c.state.store(now);
        futex_wake(c.state, 1);
    }
}

// Creator: creates the next file asked for early; false when none waits.
bool create_early() {
    size_t i = g_early_next.load();
    do {
        if (i >= g_early_count.load()) return false;
    } while (!g_early_next.compare_exchange_weak(i, i + 1));
    Cell& c = g_early[i];
    int st = kPlanned;
    if (c.state.compare_exchange_strong(st, kCreating)) create(c);
    return true;
}

void create_planned() {
    size_t next = 0;  // number of the next ring cell to create
    while (!g_stopping.load()) {
        Cell& c = g_ring[next % g_ring_size];
        // The number first: the main thread frees a cell before it numbers
        // it anew, so a state of the cell's last round is never seen with
        // the new number.
        const size_t index = c.index.load();
        int st = c.state.load();
        if (st != kFree && index >= next) {
            // Planned, or already taken or passed by the main thread (the
            // cell may then hold one planned later).
            if (index == next && st == kPlanned && c.state.compare_exchange_strong(st, kCreating)) create(c);
            g_creator_at.store(++next, std::memory_order_relaxed);
            continue;
        }
        if (create_early()) continue;
        // Nothing planned here yet: sleep until the main thread plans more.
        const int seen = g_planned_word.load();
        g_creators_asleep.fetch_add(1);
        st = c.state.load();
        if (!g_stopping.load() && (st == kFree || c.index.load() < next) && g_early_next.load() >= g_early_count.load())
            futex_wait(g_planned_word, seen);
        g_creators_asleep.fetch_sub(1);
    }
}

// Main thread, while no creator runs: a ring of `size` cells at least.
void make_ring(size_t size) {
    if (g_ring_size >= size) return;
    std::unique_ptr<Cell[]> ring = std::make_unique<Cell[]>(size);
    // The handler reads the cells, then their count: it sees the new cells with the old count at worst.
    ahead::g_shared.ring.store(ring.get());
    ahead::g_shared.ring_size.store(size);
    g_ring_size = size;
    g_ring = std::move(ring);
}

void start_creator() {
    if (!g_creators.empty()) return;
    make_ring(kSlots);
    const SignalsHeld held(Held::All);
    try {
        for (unsigned i = 0; i < kCreators; ++i) g_creators.emplace_back(create_planned);
    } catch (const std::system_error&) {
        // Fewer creators, or none: the pass creates the files itself.
    }
}

// Main thread: waits while a creator creates the file of `c`.
void wait_while_created(Cell& c) { wait_while(c.state, kCreating, kAwaited, kSpins); }

// Main thread: removes the file created for `c` when it is still the one
// created, and closes it.
void remove_created(Cell& c) {
    if (still_there(c)) remove_path(c.name);
    close_file(c.fd);
    c.fd = -1;
}

// Main thread: passes the cell of a file not taken (of the ring or early),
// removing its file. The creator never reaches it then.
void pass(Cell& c) {
    int st = kPlanned;
    if (!c.state.compare_exchange_strong(st, kDone)) {
        if (st == kCreating) wait_while_created(c);
        if (c.state.load() == kCreated) remove_created(c);
        c.state.store(kDone);
    }
}

// Main thread: the early cell, created or failed, that file `index` of the
// plan, named `name`, takes over; null for none. One no creator has begun is
// not begun any more, and one removed meanwhile (by a settle) is no more: the
// file is then planned as any other.
Cell* early_for(const std::string& name, size_t index) {
    if (g_early_by_name.empty() || name.empty()) return nullptr;
    auto found = g_early_by_name.find(name);
    if (found == g_early_by_name.end()) return nullptr;
    Cell& e = g_early[found->second];
    if (e.index.load() != index + 1) return nullptr;
    int st = kPlanned;
    if (e.state.compare_exchange_strong(st, kDone)) return nullptr;
    if (st == kCreating) wait_while_created(e);
    st = e.state.load();
    return st == kCreated || st == kFailed ? &e : nullptr;
}

// Main thread: passes `c` when it holds the file `id` created ahead, once
// any creation under way is done (the file may stand already); true then.
bool withdraw_cell(Cell& c, FileId id) {
    if (c.state.load() == kCreating) wait_while_created(c);
    if (c.state.load() != kCreated || !(c.id == id)) return false;
    pass(c);
    return true;
}

// Main thread: ends the early files that no file of the plan wants; each of
// the others stays for the first file that wants it, and those not created
// yet are created still.
void take_over_early() {
    const size_t asked = g_early_count.load();
    if (asked == 0) return;
    std::vector<bool> wanted(asked);
    for (size_t i = 0; i < g_count; ++i) {
        const std::string name = g_name(i);
        if (name.empty()) continue;
        auto found = g_early_by_name.find(name);
        if (found == g_early_by_name.end() || wanted[found->second]) continue;
        wanted[found->second] = true;
        g_early[found->second].index.store(i + 1);
    }
    for (size_t i = 0; i < asked; ++i)
        if (!wanted[i]) pass(g_early[i]);
}

// Main thread: removes every early file not taken over, and forgets them all.
void remove_early() {
    const size_t asked = g_early_count.load();
    for (size_t i = 0; i < asked; ++i) {
        Cell& e = g_early[i];
        pass(e);
        e.state.store(kFree);
        e.index.store(0);
    }
    g_early_by_name.clear();
    g_early_count.store(0);
    g_early_next.store(0);
    g_early_woken_for = 0;
}

// Main thread: plans the files up to the room of the ring beyond its last
// cell taken or passed (those that take over an early file need none), and
// wakes the creators when they are due.
void plan() {
    for (; g_planned < g_count && g_ring_planned < g_ring_passed + g_ring_room; ++g_planned) {
        std::string name = g_name(g_planned);
        // Created early: the file takes that cell over. Where the creation
        // failed, the pass creates the file itself.
        if (Cell* early = early_for(name, g_planned)) {
            g_window.push_back(early);
            continue;
        }
        Cell& c = g_ring[g_ring_planned % g_ring_size];
        g_window.push_back(&c);  // first: where it fails, nothing is planned that the window would not end
        c.state.store(kFree);
        c.name = std::move(name);
        c.index.store(g_ring_planned++);
        c.state.store(c.name.empty() ? kDone : kPlanned);
    }
    // Creators asleep are woken for a batch of files, not for each: one,
    // when kWakeBatch wait beyond those of the last wake-up (the creator
    // woken may not have stirred yet) and none is creating, since two wait
    // for each other in the folder's lock; all, when fewer than kBehind
    // files stand created ahead of the pass (one falls behind, or the pass
    // is about to reach the files that wait: the last ones of the plan,
    // where no batch fills up any more, or those after a question). A file
    // they have not reached when the pass needs it the pass creates itself.
    const size_t from = std::max(g_ring_passed, g_creator_at.load(std::memory_order_relaxed));
    const size_t waiting = g_ring_planned - std::min(std::max(from, g_woken_for), g_ring_planned);
    const bool behind = from < g_ring_passed + kBehind && from < g_ring_planned;
    const int asleep = g_creators_asleep.load();
    if (asleep != 0 && (behind || (waiting >= kWakeBatch && asleep == static_cast<int>(g_creators.size())))) {
        g_planned_word.fetch_add(1);
        futex_wake(g_planned_word, behind ? INT_MAX : 1);
        g_woken_for = g_ring_planned;
    }
}

Cell* cell_of(size_t index) { return index < g_passed || index >= g_planned ? nullptr : g_window[index - g_passed]; }

// How many files may be created early: as many as the process may keep open
// beside what it held at the start and what the rest of the run needs, up to
// kEarly.
size_t early_most() { return descriptors_to_spare(g_open_at_start, kFilesForTheRest, kEarly); }

// Ends the plan: stops the threads and removes what was created ahead for it
// and not taken. Early files stay.
void stop_plan() {
    g_count = g_planned;  // nothing more is planned
    create_ahead_release(g_planned);
    if (!g_creators.empty()) {
        g_stopping.store(true);
        g_planned_word.fetch_add(1);
        futex_wake(g_planned_word, INT_MAX);
        for (std::thread& t : g_creators) t.join();
        g_creators.clear();
        g_stopping.store(false);
    }
    for (size_t i = 0; i < g_ring_size; ++i) {
        g_ring[i].state.store(kFree);
        g_ring[i].index.store(0);
    }
    g_window.clear();
    g_name = nullptr;
    g_count = g_planned = g_passed = g_ring_planned = g_ring_passed = g_woken_for = 0;
    g_ring_room = kSlots;
    g_creator_at.store(0);
}

}  // namespace

void create_ahead_reserve() {
    // Those the process was handed are not the run's to use.
    g_open_at_start = open_descriptors();
    g_early_most = early_most();
    if (g_early_most > 0) grow_descriptor_table(g_open_at_start + g_early_most + kFilesForTheRest);
}

void create_ahead_early(const std::string& name) {
    const size_t asked = g_early_count.load();
    if (g_early_most == SIZE_MAX) g_early_most = early_most();
    if (g_count != 0 || name.empty() || asked >= g_early_most || g_early_by_name.contains(name)) return;
    start_creator();
    if (g_creators.empty()) return;
    if (!g_early) {
        g_early = std::make_unique<Cell[]>(kEarly);
        ahead::g_shared.early.store(g_early.get());
    }
    Cell& c = g_early[asked];
    c.name = name;
    c.index.store(0);
    c.state.store(kPlanned);
    g_early_by_name.emplace(c.name, asked);
    g_early_count.store(asked + 1);
    // Both creators, once a few files wait: the analysis finds them faster
    // than one creates them.
    const size_t waiting = asked + 1 - std::min(std::max(g_early_next.load(), g_early_woken_for), asked + 1);
    if (waiting >= kBehind && g_creators_asleep.load() != 0) {
        g_planned_word.fetch_add(1);
        futex_wake(g_planned_word, INT_MAX);
        g_early_woken_for = asked + 1;
    }
}

void create_ahead_start(size_t count, std::function<std::string(size_t)> name) {
    stop_plan();
    if (count == 0) {
        remove_early();
        return;
    }
    g_count = count;
    g_name = std::move(name);
    make_ring(kSlots + g_early_count.load());
    take_over_early();
    start_creator();
    if (g_creators.empty()) {
        g_count = 0;
        g_name = nullptr;
        remove_early();
        return;
    }
    plan();
}

int create_ahead_take(size_t index, const std::string& path, FileId& id) {
    Cell* c = cell_of(index);
    if (c == nullptr) return -1;
    int st = kPlanned;
    if (c->state.compare_exchange_strong(st, kDone)) return -1;  // the creator is behind: the pass creates it
    if (st == kCreating) wait_while_created(*c);
    if (c->state.load() != kCreated) return -1;
    // Under another name, or no longer there as created (the folder changed
    // meanwhile): the pass opens the file itself, with its question. Done
    // only once removed, so that a signal's handler meanwhile removes it too.
    if (c->name != path || !still_there(*c)) {
        remove_created(*c);
        c->state.store(kDone);
        return -1;
    }
    c->state.store(kDone);
    id = c->id;
    const int fd = c->fd;
    c->fd = -1;
    return fd;
}

void create_ahead_release(size_t index) {
    for (; g_passed < index && g_passed < g_planned; ++g_passed) {
        Cell* c = g_window.front();
        g_window.pop_front();
        pass(*c);
        if (c == &g_ring[g_ring_passed % g_ring_size])
            ++g_ring_passed;
        else  // an early file's descriptor is closed: the ring may hold one more
            g_ring_room = std::min(g_ring_room + 1, g_ring_size);
    }
    plan();
}

void create_ahead_settle() {
    for (Cell* c : g_window) pass(*c);
    const size_t asked = g_early_count.load();
    for (size_t i = 0; i < asked; ++i) pass(g_early[i]);
}

bool create_ahead_withdraw(FileId id, uint64_t size) {
    if (size != 0) return false;  // nothing is written to a file before it is taken
    for (size_t n = g_ring_passed; n < g_ring_planned; ++n)
        if (withdraw_cell(g_ring[n % g_ring_size], id)) return true;
    const size_t asked = g_early_count.load();
    for (size_t i = 0; i < asked; ++i)
        if (withdraw_cell(g_early[i], id)) return true;
    return false;
}

bool create_ahead_withdraw(const std::string& path) {
    if (g_passed == g_planned && g_early_count.load() == 0) return false;
    FileStat st;
    return stat_path(path, false, st) && create_ahead_withdraw(st.id, st.size);
}

void create_ahead_stop() {
    stop_plan();
    remove_early();
}
