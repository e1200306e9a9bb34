/*
 * Holds a network path under a mutex, satisfied and not expensive at first, and signals after each
 * set.
 */
#pragma once

#include <mutex>

#include "platform/network_monitor.h"

namespace tovira {

class FakeNetworkMonitor final : public NetworkMonitor {
public:
    NetworkPath currentPath() const override {
        std::lock_guard lock(mutex_);
        return path_;
    }

    // Changes the path and tells the watchers.
    void setPath(NetworkPath path) {
        {
            std::lock_guard lock(mutex_);
            path_ = path;
        }
        // Called after the lock is released: mutex_ is not recursive, so currentPath() called from
        // here would deadlock.
        pathMayHaveChanged();
    }
    void setExpensive(bool expensive) { setPath({.isSatisfied = currentPath().isSatisfied, .isExpensive = expensive}); }

private:
    mutable std::mutex mutex_;
    NetworkPath path_{.isSatisfied = true, .isExpensive = false};
};

}  // namespace tovira
