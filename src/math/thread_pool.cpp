#include "math/thread_pool.h"

#include <algorithm>
#include <exception>

namespace tovira::math {

ThreadPool::ThreadPool(std::size_t threads) {
    const std::size_t total = threads == 0 ? hardwareThreads() : threads;
    workers_.reserve(total - 1);
    for (std::size_t index = 1; index < total; ++index) workers_.emplace_back([this, index] { work(index); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

std::size_t ThreadPool::hardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void ThreadPool::parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
                             std::size_t grain) {
    if (count == 0) return;
    const std::size_t parts = std::clamp<std::size_t>(count / std::max<std::size_t>(grain, 1), 1, threads());
    if (parts == 1) {
        body(0, count);
        return;
    }
    std::lock_guard call(callMutex_);
    std::vector<std::pair<std::size_t, std::size_t>> ranges(threads(), {0, 0});
    for (std::size_t part = 0; part < parts; ++part) ranges[part] = {count * part / parts, count * (part + 1) / parts};
    {
        std::lock_guard lock(mutex_);
        body_ = &body;
        ranges_ = ranges;
        pending_ = workers_.size();
        ++generation_;
    }
    wake_.notify_all();
    std::exception_ptr failure;
    try {
        body(ranges[0].first, ranges[0].second);
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    body_ = nullptr;
    if (failure) std::rethrow_exception(failure);
}

void ThreadPool::work(std::size_t index) {
    std::size_t seen = 0;
    for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        const auto range = ranges_[index];
        const auto* body = body_;
        lock.unlock();
        // A kernel's ranges do not throw; one that does would lose its
        // exception here rather than leave the caller waiting forever.
        if (range.first < range.second) {
            try {
                (*body)(range.first, range.second);
            } catch (...) {
            }
        }
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}

}  // namespace tovira::math
