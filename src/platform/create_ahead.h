// Output files created ahead. Creating a file is most of what a small target
// costs, and the kernel takes its time over it; so two threads of their own
// create the files a pass will write, in the order the pass writes them and
// exactly as the pass would (new only, never through a link), while the pass
// is still on the ones before; or early, while the analysis runs, as it finds
// the names of one-part targets. The pass takes a file's descriptor when it
// comes to it. A file created ahead and not taken does not exist for the run:
// where the run looks for it, opens, creates or deletes it, it is removed
// first; it is removed when the pass goes past it, before the run waits for
// the user, and at any end of the run, a signal's too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/create_ahead_signal.h"
#include "platform/file_id.h"

/// Counts the descriptors the process was handed, which the files created
/// early leave alone, and grows the process's table of descriptors, once, to
/// hold those files: grown later, while the run has threads, each growth holds
/// every thread that opens a file until the kernel has seen them all (some 15
/// ms). Called before the run starts a thread.
void create_ahead_reserve();

/// Asks for the file `name` to be created early, before a plan exists (while
/// the analysis runs), in the order asked; for a few thousand files at most,
/// and no more than the process may keep open beside what the run needs.
void create_ahead_early(const std::string& name);

/// Plans `count` files, the i-th named `name(i)`, and removes what was
/// created ahead for the plan before. `name` is called on the main thread:
/// once for every file when files were created early (the first file of the
/// plan to want each takes it over, the others are removed), then in order as
/// the pass moves on; empty: none is created ahead for that file.
void create_ahead_start(size_t count, std::function<std::string(size_t)> name);

/// The descriptor of file `index` of the plan, open for writing, when it was
/// created ahead as `path` (its identity in `id`); else -1, and what was
/// created ahead for it is removed: the caller creates the file itself.
int create_ahead_take(size_t index, const std::string& path, FileId& id);

/// Removes what was created ahead, and not taken, for the files before `index`.
void create_ahead_release(size_t index);

/// Removes everything created ahead and not taken; those files are created
/// by the pass itself (the run is about to wait for the user, who may look
/// at the folder or use it meanwhile).
void create_ahead_settle();

/// True when the file `id` (of `size` bytes) is one created ahead and not
/// taken: it has been removed, and the run goes on as if it had never been
/// there. Waits for files still being created; a file with bytes is never one.
bool create_ahead_withdraw(FileId id, uint64_t size);

/// The same for whatever file stands at `path` (not followed when a link).
bool create_ahead_withdraw(const std::string& path);

/// Stops the threads and removes what was created ahead and not taken.
void create_ahead_stop();
