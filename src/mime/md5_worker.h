// The MD5 of an attachment taken beside the decoder: one core's MD5 is slower
// than the Base64 decoder, so where the run may use more than one thread a
// worker takes the MD5 of each block the decoder has filled while it fills
// the next ones. The worker only reads the blocks it is given, in the order
// given; it never shows a message.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "mime/md5.h"

/// A worker that adds blocks to an MD5, in order, up to kQueue of them waiting.
class Md5Worker {
public:
    static constexpr size_t kQueue = 4;

    Md5Worker() = default;
    ~Md5Worker();
    Md5Worker(const Md5Worker&) = delete;
    Md5Worker& operator=(const Md5Worker&) = delete;

    /// Adds `n` bytes at `data` to `md5` on the worker, after the blocks given
    /// before; the bytes must stay as they are until wait_for() this block's
    /// number, which is returned (blocks are numbered from 1), returns.
    uint64_t add(Md5& md5, const void* data, size_t n);

    /// Returns once every block up to number `block` has been added.
    void wait_for(uint64_t block);

    /// Returns once every block given has been added.
    void wait() { wait_for(given_); }

private:
    struct Job {
        Md5* md5 = nullptr;
        const void* data = nullptr;
        size_t size = 0;
    };
    void run();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Job jobs_[kQueue];
    uint64_t given_ = 0;  // blocks given
    uint64_t done_ = 0;   // blocks added
    bool stop_ = false;
};
