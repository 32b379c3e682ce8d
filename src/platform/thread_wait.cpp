/*
 * Issues process-private futex calls and drops their results, so a sleeper must recheck its word
 * after each return, as the closing loop does.
 */
#include "platform/thread_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void futex_wait(std::atomic<int>& word, int expected) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<int>& word, int count) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void wait_while(std::atomic<int>& state, int busy, int awaited, int spins) {
    for (int spin = 0; spin < spins; ++spin) {
        if (state.load(std::memory_order_acquire) != busy) return;
        cpu_pause();
    }
    int st = busy;
    // Fails only if the state has already left `busy`; a weak exchange could fail spuriously and
    // return too early.
    if (!state.compare_exchange_strong(st, awaited)) return;
    while (state.load(std::memory_order_acquire) == awaited) futex_wait(state, awaited);
}
