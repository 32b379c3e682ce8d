// A file created ahead, in a cell that the main thread, the two creators and
// a signal's handler share (create_ahead.cpp and create_ahead_signal.cpp), and
// what the handler finds of the cells.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/file_calls.h"
#include "platform/file_id.h"

namespace ahead {

/// Free: nothing planned. Planned: the main thread planned it. Creating: a
/// creator creates it. Awaited: the same, and the main thread sleeps until
/// it is done. Created: the file stands, `fd` open. Failed: nothing was
/// created. Done: the main thread took, removed or passed it.
enum State : int { kFree, kPlanned, kCreating, kAwaited, kCreated, kFailed, kDone };

/// A cell's state says who owns its other fields at the moment: the main
/// thread while it plans or once the file is created or failed, a creator
/// while it creates.
struct Cell {
    std::atomic<int> state{kFree};
    /// Of a ring cell: its number in the ring's order; of an early cell: the
    /// plan index + 1 of the file that takes it over, or 0.
    std::atomic<size_t> index{0};
    std::string name;
    int fd = -1;
    FileId id{};
};

/// What a signal's handler walks: the ring (made larger only while no
/// creator runs and no cell holds a file), the early cells (allocated once
/// and kept), and how many of those were asked for; and the word that stops
/// the creators.
struct Shared {
    std::atomic<Cell*> ring{nullptr};
    std::atomic<size_t> ring_size{0};
    std::atomic<Cell*> early{nullptr};
    std::atomic<size_t> early_count{0};
    std::atomic<bool> stopping{false};
};

/// The one Shared of the process.
extern Shared g_shared;

/// True when the file created for `c` still stands under its name (lstat:
/// safe in a signal's handler too).
inline bool still_there(const Cell& c) {
    FileStat st;
    return stat_path(c.name, false, st) && st.id == c.id;
}

}  // namespace ahead
