// A queue without a lock for one producer and many consumers: a ring whose
// cells each carry a sequence number that says whose turn it is. The
// read-ahead's main thread puts the articles it plans in; workers, and the
// main thread when it drops a plan, take them out one at a time, in order.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

/// A ring of `kCells` items of type `T` (one producer, any consumers).
template <typename T, size_t kCells>
class ClaimQueue {
public:
    ClaimQueue() {
        for (size_t i = 0; i < kCells; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
    }
    /// The producer: false when the queue is full.
    bool push(T item) {
        const size_t pos = tail_.load(std::memory_order_relaxed);
        Cell& c = cells_[pos % kCells];
        if (c.seq.load(std::memory_order_acquire) != pos) return false;
        c.item = std::move(item);
        c.seq.store(pos + 1, std::memory_order_release);
        tail_.store(pos + 1);  // sequentially consistent: a consumer about to sleep sees it, or is seen asleep
        return true;
    }
    /// Any thread: false when the queue is empty.
    bool pop(T& out) {
        size_t pos = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells_[pos % kCells];
            const size_t seq = c.seq.load(std::memory_order_acquire);
            if (seq == pos + 1) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    out = std::move(c.item);
                    c.seq.store(pos + kCells, std::memory_order_release);
                    return true;
                }
            } else if (seq < pos + 1) {
                return false;
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
    }
    /// About how many items wait (exact on the producer's thread between pushes).
    size_t waiting() const {
        const size_t tail = tail_.load();
        const size_t head = head_.load();
        return tail > head ? tail - head : 0;
    }

private:
    struct Cell {
        std::atomic<size_t> seq{0};
        T item;
    };
    std::array<Cell, kCells> cells_;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};
