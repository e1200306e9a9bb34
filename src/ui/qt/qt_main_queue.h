#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "base/main_queue.h"

namespace tovira::qt {

// The main queue of the application: the Qt event loop serves it. Work posted
// from any thread wakes the loop; timers run on the clock's uptime, one Qt
// timer armed for the earliest of them. Make it on the main thread once the
// QApplication exists; it must outlive everything that posts to it.
class QtMainQueue final : public MainQueue {
public:
    explicit QtMainQueue(const Clock& clock);
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void async(std::function<void()> work) override;
    TimerHandle after(double delay, std::function<void()> work, double leeway = 0) override;
    TimerHandle every(double interval, std::function<void()> work, double leeway = 0) override;
    bool isMainThread() const override;
    const Clock& clock() const override { return clock_; }

private:
    class Pump;

    // Asks the loop to serve the queue; many wake-ups before it does make one.
    void wake();
    // Runs posted work and due timers, then arms the Qt timer for the next one.
    void serve();

    const Clock& clock_;
    std::thread::id mainThread_;
    detail::TimerQueue queue_;
    std::atomic<bool> wakePending_{false};
    std::unique_ptr<Pump> pump_;
};

}  // namespace tovira::qt
