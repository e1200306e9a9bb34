#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovira::math {

// A fixed set of worker threads for the model runtimes' kernels. One call
// splits a range of independent items across the workers and the caller,
// and returns when every item is done; calls from several threads at once
// run one after another.
class ThreadPool {
public:
    // `threads` counts the calling thread too; 0 means one per core.
    explicit ThreadPool(std::size_t threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    std::size_t threads() const { return workers_.size() + 1; }

    // Calls `body(begin, end)` on disjoint ranges that cover [0, count), at
    // most one range per thread, each at least `grain` items long.
    void parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
                     std::size_t grain = 1);

    static std::size_t hardwareThreads();

private:
    void work(std::size_t index);

    std::vector<std::thread> workers_;
    std::mutex callMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t, std::size_t)>* body_ = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> ranges_;
    std::size_t generation_ = 0;
    std::size_t pending_ = 0;
    bool stopping_ = false;
};

}  // namespace tovira::math
