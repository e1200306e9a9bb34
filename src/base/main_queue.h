#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/clock.h"

namespace tovira {

namespace detail {
struct TimerState;
class TimerQueue;
}  // namespace detail

// A scheduled timer. It is cancelled when the handle goes, so a timer can never
// call into an owner that no longer exists; `detach` lets it run unowned.
class TimerHandle {
public:
    TimerHandle() = default;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    TimerHandle(TimerHandle&& other) noexcept : state_(std::move(other.state_)) {}
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    ~TimerHandle() { cancel(); }

    void cancel();
    // Scheduled and not cancelled; a one-shot timer stops being active once it fired.
    bool isActive() const;
    void detach() { state_.reset(); }

private:
    friend class detail::TimerQueue;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::TimerState> state_;
};

// The main thread's executor. Work may be posted from any thread; it runs on the
// main thread in the order posted. Timers run on the clock's uptime, so a test
// moves them with a manual clock.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    virtual void async(std::function<void()> work) = 0;
    // Runs `work` `delay` seconds from now. `leeway` is how late it may run, a
    // hint that lets the real queue batch wake-ups.
    [[nodiscard]] virtual TimerHandle after(double delay, std::function<void()> work, double leeway = 0) = 0;
    // Runs `work` every `interval` seconds, the first time one interval from now.
    [[nodiscard]] virtual TimerHandle every(double interval, std::function<void()> work, double leeway = 0) = 0;
    virtual bool isMainThread() const = 0;
    virtual const Clock& clock() const = 0;

    // Runs `work` on the main thread and waits for it: inline when called there,
    // else posted. Its result or exception comes back to the caller.
    template <class F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        if (isMainThread()) return work();
        using Result = std::invoke_result_t<F&>;
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        async([promise, &work] {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    }
};

namespace detail {

struct TimerState {
    std::mutex mutex;
    std::function<void()> work;      // dropped when cancelled, freeing what it holds
    std::int64_t intervalNanos = 0;  // 0 for a one-shot timer
    bool cancelled = false;
    bool fired = false;
};

// Posted work and timers, shared by the real and the manual main queue. Times
// are host-time nanoseconds.
class TimerQueue {
public:
    void post(std::function<void()> work);
    TimerHandle schedule(std::uint64_t due, std::int64_t intervalNanos, std::function<void()> work);

    // Runs posted work until none is left (work posted meanwhile included).
    // Returns whether anything ran.
    bool runPosted();
    // Runs the earliest timer due at or before `now`; returns whether one ran.
    bool runOneDueTimer(std::uint64_t now);
    // The earliest due time of a live timer.
    std::optional<std::uint64_t> nextDue();
    bool hasPosted();

    // Blocks until work is posted, a timer is scheduled, `deadline` passes, or
    // `wake` is called.
    void waitUntil(std::optional<std::uint64_t> deadline, const std::function<std::uint64_t()>& now);
    void wake();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    std::deque<std::function<void()>> posted_;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<TimerState>> timers_;
};

}  // namespace detail

namespace detail {

// What the real and the manual main queue share: posted work and timers on a
// clock's host time, and the notion of which thread is the main one.
class TimerQueueMainQueue : public MainQueue {
public:
    explicit TimerQueueMainQueue(const Clock& clock);

    void async(std::function<void()> work) override;
    TimerHandle after(double delay, std::function<void()> work, double leeway = 0) override;
    TimerHandle every(double interval, std::function<void()> work, double leeway = 0) override;
    bool isMainThread() const override;
    const Clock& clock() const override { return clock_; }

protected:
    const Clock& clock_;
    std::thread::id mainThread_;
    TimerQueue queue_;
};

}  // namespace detail

// The real main queue until the Qt event loop drives it: `run` serves posted
// work and timers on the calling thread until `quit`.
class RunLoopMainQueue final : public detail::TimerQueueMainQueue {
public:
    explicit RunLoopMainQueue(const Clock& clock) : TimerQueueMainQueue(clock) {}

    void run();
    // Safe from any thread; `run` returns after the work it is running.
    void quit();

private:
    std::atomic<bool> quitting_{false};
};

// The main queue of tests: nothing runs until the test says so. `drain` runs
// posted work and timers that are due; `advance` moves the manual clock and
// fires every timer on the way at its own due time, in order.
class ManualMainQueue final : public detail::TimerQueueMainQueue {
public:
    explicit ManualMainQueue(ManualClock& clock) : TimerQueueMainQueue(clock), manualClock_(clock) {}

    void drain();
    void advance(double seconds);
    // Waits (really) for work posted from other threads, then drains; for tests
    // of background work that reports back to the main queue.
    bool waitForPosted(double timeoutSeconds = 10);

private:
    ManualClock& manualClock_;
};

}  // namespace tovira
