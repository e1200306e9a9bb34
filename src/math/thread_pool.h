#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace tovira::math {

// A fixed set of worker threads for the model runtimes' kernels. One call
// splits a range of independent items across the workers and the caller,
// and returns when every item is done; calls from several threads at once
// run one after another.
//
// A decoded token is a few hundred short calls back to back, so workers
// and the caller wait for each other by spinning a short while before
// they sleep: a wake through the kernel costs tens of microseconds, a
// good part of a whole product. On a busy machine a sleeping worker can
// wait milliseconds for a core; the caller does not wait for it: once its
// own range is done it runs every range no worker has taken yet, and
// waits only for those under way.
class ThreadPool {
public:
    // `threads` counts the calling thread too; 0 means one per core.
    explicit ThreadPool(std::size_t threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    std::size_t threads() const { return workers_.size() + 1; }

    // Calls `body(begin, end)` on disjoint ranges that cover [0, count), at
    // most as many as there are threads, each at least `grain` items long;
    // a thread may run several of them one after another.
    template <class Body>
    void parallelFor(std::size_t count, Body&& body, std::size_t grain = 1) {
        using Callable = std::remove_reference_t<Body>;
        run(count, grain, const_cast<void*>(static_cast<const void*>(std::addressof(body))),
            [](void* callable, std::size_t begin, std::size_t end) { (*static_cast<Callable*>(callable))(begin, end); });
    }

    static std::size_t hardwareThreads();

private:
    using Trampoline = void (*)(void*, std::size_t, std::size_t);

    void run(std::size_t count, std::size_t grain, void* callable, Trampoline trampoline);
    void work(std::size_t index);

    std::vector<std::thread> workers_;
    std::mutex callMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    void* callable_ = nullptr;
    Trampoline trampoline_ = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> ranges_;
    // Whether a range of the current call has been taken by a thread.
    std::unique_ptr<std::atomic<bool>[]> taken_;
    std::atomic<std::size_t> generation_{0};
    std::atomic<std::size_t> pending_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace tovira::math
