// Where an article's bytes come from. A small pool of worker threads opens and
// reads the articles a pass will take next, in the order it will take them;
// the pass, on the main thread and in its own order, asks for an article by
// its place in that plan and gets a stream over what a worker read, or over
// the file itself when nothing was read for it. Workers only open and read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/read_ahead_watch.h"
#include "platform/run_threads.h"
#include "platform/stream.h"

/// How much of each planned article the workers read.
enum class ReadAmount {
    Head,   // its first block, the descriptor kept open for the rest
    Whole,  // all of it when it fits one block; else nothing, the descriptor
            // kept open: the pass reads it faster itself, a block at a time
            // into its own cache, than from bytes another core read
};

/// One article of a plan: a whole file, or `length` bytes of one from `offset`
/// on (a message of a mailbox). An empty path is never read.
struct PlannedRead {
    std::string path;
    uint64_t offset = 0;
    uint64_t length = UINT64_MAX;  ///< all of the file

    PlannedRead(std::string file = {}) : path(std::move(file)) {}  // implicit: a file alone is a plan entry
    PlannedRead(std::string file, uint64_t from, uint64_t bytes) : path(std::move(file)), offset(from), length(bytes) {}
};

/// Plans `count` articles: the i-th is what `plan(i)` gives (called on the
/// main thread, in order, as the window moves on). Workers, run_threads() - 1
/// of them, start reading the first of them.
void read_ahead_start(size_t count, std::function<PlannedRead(size_t)> plan, ReadAmount amount);

/// Opens article `index` of the plan for reading with `mode` ("rt" or "rb"):
/// over what a worker read, unless the run has since deleted or replaced that
/// file, else from the file itself. Null, with errno set, when it cannot be
/// opened (ERANGE: the file no longer holds the article's bytes).
StreamSlot read_ahead_open(size_t index, const char* mode);

/// Lets go of everything read for the articles before `index`.
void read_ahead_release(size_t index);

/// Stops the workers and lets go of everything read; the plan is empty, and
/// the threads of the next are worked out anew (run_threads_forget).
void read_ahead_stop();
