// The process's table of descriptors: how many it holds, how many more it
// may open beside what the run needs, and growing the table ahead of time,
// while the process has one thread, so that no growth holds up the threads.
#pragma once

#include <cstddef>
#include <cstdint>

/// The descriptors the process has open (counted in /proc/self/fd); SIZE_MAX
/// when it cannot tell.
size_t open_descriptors();

/// True when the process may keep fewer than `count` descriptors open at once.
bool fewer_descriptors_allowed_than(uint64_t count);

/// How many files the process may keep open beside the `held` descriptors it
/// has (SIZE_MAX: not known) and `rest` more the run needs, at most `most`; 0
/// when that cannot be told.
size_t descriptors_to_spare(size_t held, size_t rest, size_t most);

/// Grows the process's table of descriptors to hold `count` at once: grown
/// later, while the run has threads, each growth holds every thread that
/// opens a file until the kernel has seen them all (some 15 ms).
void grow_descriptor_table(size_t count);
