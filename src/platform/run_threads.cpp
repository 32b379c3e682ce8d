#include "platform/run_threads.h"

#include <cstdlib>
#include <sched.h>

#include "platform/descriptors.h"

namespace {

constexpr unsigned kMaxDefaultThreads = 4;  // the knee of bench/whole_run on a machine of 15 cores
constexpr uint64_t kFilesForThreads = 256;  // open files allowed below which the run reads alone

unsigned g_threads = 0;  // 0: not worked out yet

}  // namespace

unsigned read_ahead_threads() {
    // What the threads hold open ahead (up to 64 articles and 64 files
    // created) could make the run's own opens fail under a low limit: the
    // run then works as with one thread.
    if (fewer_descriptors_allowed_than(kFilesForThreads)) return 1;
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

unsigned run_threads() {
    if (g_threads == 0) g_threads = read_ahead_threads();
    return g_threads;
}

void run_threads_forget() { g_threads = 0; }
