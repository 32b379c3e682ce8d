/*
 * Runs MD5 updates on one thread, started by the first add(), through a ring of kQueue jobs.
 * given_ and done_ only grow, and their difference is the number of jobs waiting or in progress.
 */
#include "mime/md5_worker.h"

#include "platform/signal_catch.h"

Md5Worker::~Md5Worker() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

uint64_t Md5Worker::add(Md5& md5, const void* data, size_t n) {
    if (!thread_.joinable()) {
        const SignalsHeld held(Held::All);
        thread_ = std::thread([this] { run(); });
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return given_ - done_ < kQueue; });
    // With given_ 5 and done_ 2, three jobs are pending and this one takes slot 5 % 4 = 1.
    jobs_[given_ % kQueue] = Job{&md5, data, n};
    const uint64_t number = ++given_;
    lock.unlock();
    changed_.notify_all();
    return number;
}

void Md5Worker::wait_for(uint64_t block) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, block] { return done_ >= block; });
}

void Md5Worker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return given_ > done_ || stop_; });
        if (given_ == done_) return;  // stopped, nothing left
        const Job job = jobs_[done_ % kQueue];
        // Unlocked so that add() can queue meanwhile; the slot stays occupied until done_ rises.
        lock.unlock();
        job.md5->update(job.data, job.size);
        lock.lock();
        ++done_;
        changed_.notify_all();
    }
}
