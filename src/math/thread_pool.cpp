#include "math/thread_pool.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace tovira::math {
namespace {

// How long a thread spins for the next call (a worker) or for the others to
// finish (the caller) before it sleeps: longer than the gaps between the
// products of one token, short enough that an idle pool costs nothing.
constexpr auto spinTime = std::chrono::microseconds(150);

// Past this, a spinning thread offers its core to any other thread that
// wants it before each look: on a machine with more threads than cores, the
// thread the others wait for may be the one it keeps off its core.
constexpr auto yieldAfter = std::chrono::microseconds(20);

// Spins until `ready()` holds or the spin time is over; whether it holds.
template <class Ready>
bool spinUntil(Ready&& ready) {
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            _mm_pause();
        }
        const auto spun = std::chrono::steady_clock::now() - begin;
        if (spun >= spinTime) return ready();
        if (spun >= yieldAfter) std::this_thread::yield();
    }
}

}  // namespace

ThreadPool::ThreadPool(std::size_t threads) {
    const std::size_t total = threads == 0 ? hardwareThreads() : threads;
    ranges_.assign(total, {0, 0});
    taken_ = std::make_unique<std::atomic<bool>[]>(total);
    for (std::size_t part = 0; part < total; ++part) taken_[part] = true;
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

void ThreadPool::run(std::size_t count, std::size_t grain, void* callable, Trampoline trampoline) {
    if (count == 0) return;
    const std::size_t parts = std::clamp<std::size_t>(count / std::max<std::size_t>(grain, 1), 1, threads());
    if (parts == 1) {
        trampoline(callable, 0, count);
        return;
    }
    std::lock_guard call(callMutex_);
    for (std::size_t part = 0; part < threads(); ++part) {
        ranges_[part] = part < parts ? std::pair{count * part / parts, count * (part + 1) / parts} : std::pair{count, count};
    }
    callable_ = callable;
    trampoline_ = trampoline;
    // Every range of the call counts until its thread has run it. The
    // ranges are offered last, so that a worker that takes one (late from
    // an earlier call, too) sees this call's range, body and count.
    pending_.store(parts, std::memory_order_relaxed);
    taken_[0].store(true, std::memory_order_relaxed);
    for (std::size_t part = 1; part < threads(); ++part) taken_[part].store(part >= parts, std::memory_order_release);
    {
        // Under the lock, so that a worker about to sleep sees the new call.
        std::lock_guard lock(mutex_);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    std::exception_ptr failure;
    const auto runPart = [&](std::size_t part) {
        try {
            trampoline(callable, ranges_[part].first, ranges_[part].second);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        pending_.fetch_sub(1, std::memory_order_acq_rel);
    };
    runPart(0);
    for (std::size_t part = 1; part < parts; ++part)
        if (!taken_[part].exchange(true, std::memory_order_acq_rel)) runPart(part);
    if (!spinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; })) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
    }
    callable_ = nullptr;
    if (failure) std::rethrow_exception(failure);
}

void ThreadPool::work(std::size_t index) {
    std::size_t seen = 0;
    for (;;) {
        const auto called = [&] {
            return stopping_.load(std::memory_order_relaxed) || generation_.load(std::memory_order_acquire) != seen;
        };
        if (!spinUntil(called)) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, called);
        }
        if (stopping_) return;
        seen = generation_.load(std::memory_order_acquire);
        // Taken already when the caller ran it, or when the call has none
        // for this worker.
        if (taken_[index].exchange(true, std::memory_order_acq_rel)) continue;
        const auto range = ranges_[index];
        // A kernel's ranges do not throw; one that does would lose its
        // exception here rather than leave the caller waiting forever.
        try {
            trampoline_(callable_, range.first, range.second);
        } catch (...) {
        }
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(mutex_);
            done_.notify_one();
        }
    }
}

}  // namespace tovira::math
