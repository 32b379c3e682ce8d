#include "platform/create_ahead_signal.h"

#include <ctime>

#include "platform/create_ahead_cell.h"
#include "platform/thread_wait.h"

namespace ahead {

Shared g_shared;

}  // namespace ahead

void create_ahead_signal_remove() {
    using ahead::g_shared;
    g_shared.stopping.store(true);
    // The cells, then their count: the new cells with the old count at worst.
    ahead::Cell* ring = g_shared.ring.load();
    const size_t ring_size = ring != nullptr ? g_shared.ring_size.load() : 0;
    ahead::Cell* early_cells = g_shared.early.load();
    const size_t early = early_cells != nullptr ? g_shared.early_count.load() : 0;
    for (size_t i = 0; i < ring_size + early; ++i) {
        ahead::Cell& c = *(i < ring_size ? &ring[i] : &early_cells[i - ring_size]);
        // A creation under way (the main thread may be waiting for it) ends
        // soon; a second is the most a signal waits for one.
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (int st = c.state.load(); st == ahead::kCreating || st == ahead::kAwaited; st = c.state.load()) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > start.tv_sec + 1) break;
            cpu_pause();
        }
        if (c.state.load() == ahead::kCreated && ahead::still_there(c)) remove_path(c.name);
    }
}
