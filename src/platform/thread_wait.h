// Waiting between the run's threads without locks: the kernel's futex, the
// processor's pause, and one thread's wait for another to move a state on.
#pragma once

#include <atomic>

/// Sleeps while `word` holds `expected` (or until woken): the kernel's futex,
/// with no spinning and no yielding of its own, so that a sleep costs the one call.
void futex_wait(std::atomic<int>& word, int expected);

/// Wakes up to `count` sleepers on `word`.
void futex_wake(std::atomic<int>& word, int count);

/// Lets the other thread of the core run while this one spins.
inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

/// Waits while `state` holds `busy`. The wait is mostly short, so it spins
/// first (`spins` pauses) and sleeps only when that was not enough: it then
/// marks the state `awaited`, and the thread that moves it on must store the
/// new state and wake one sleeper on it (a sleep costs two system calls and
/// the other thread a third).
void wait_while(std::atomic<int>& state, int busy, int awaited, int spins);
