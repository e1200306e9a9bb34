/*
 * Keeps a list of watchers and hands each the current path on its own queue. Both watch() and
 * pathMayHaveChanged() read the path on the calling thread and post it; deliver() then drops it if
 * the watch is cancelled or the path equals the last one told. A handle reaches back into the
 * monitor when it cancels, so the monitor must outlive every handle not yet cancelled.
 */
#include "platform/network_monitor.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tovira {

struct NetworkMonitor::Watcher {
    // Made by make_shared, which needs a constructor under clang 14.
    Watcher(SerialQueue& queue, std::function<void(NetworkPath)> update) : queue(queue), update(std::move(update)) {}

    SerialQueue& queue;
    std::function<void(NetworkPath)> update;
    // Guards `cancelled` and `told` against the watcher's queue.
    std::mutex mutex;
    bool cancelled = false;
    // Empty until the first delivery, so the first path gets through even if it equals a default
    // NetworkPath.
    std::optional<NetworkPath> told;

    void deliver(NetworkPath path) {
        std::lock_guard lock(mutex);
        if (cancelled || told == path) return;
        told = path;
        // Runs with the mutex held, which makes a cancel() from outside the queue wait for it.
        update(path);
    }
};

class NetworkMonitor::WatchHandle final : public Watch {
public:
    WatchHandle(NetworkMonitor& monitor, std::shared_ptr<Watcher> watcher)
        : monitor_(monitor), watcher_(std::move(watcher)) {}
    ~WatchHandle() override { cancel(); }

    void cancel() override {
        if (!watcher_) return;
        {
            std::lock_guard lock(monitor_.mutex_);
            std::erase(monitor_.watchers_, watcher_);
        }
        // Waits for an update that runs now, unless it is this very update
        // that cancels.
        if (!watcher_->queue.isCurrent()) {
            std::lock_guard lock(watcher_->mutex);
            watcher_->cancelled = true;
        } else {
            // No lock here: when update() cancels its own watch, deliver() already holds this
            // non-recursive mutex, and locking it again could deadlock.
            watcher_->cancelled = true;
        }
        watcher_.reset();
    }

private:
    NetworkMonitor& monitor_;
    std::shared_ptr<Watcher> watcher_;
};

std::unique_ptr<NetworkMonitor::Watch> NetworkMonitor::watch(SerialQueue& queue,
                                                            std::function<void(NetworkPath)> update) {
    auto watcher = std::make_shared<Watcher>(queue, std::move(update));
    {
        std::lock_guard lock(mutex_);
        watchers_.push_back(watcher);
    }
    const NetworkPath now = currentPath();
    // The captured shared_ptr keeps the watcher alive for deliveries still queued after the handle
    // is gone.
    queue.async([watcher, now] { watcher->deliver(now); });
    return std::make_unique<WatchHandle>(*this, watcher);
}

void NetworkMonitor::pathMayHaveChanged() {
    const NetworkPath now = currentPath();
    std::lock_guard lock(mutex_);
    for (const auto& watcher : watchers_) {
        watcher->queue.async([watcher, now] { watcher->deliver(now); });
    }
}

}  // namespace tovira
