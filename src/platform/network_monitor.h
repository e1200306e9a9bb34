#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/serial_queue.h"

namespace tovira {

// What the current network path is like.
struct NetworkPath {
    // A path that reaches the network exists.
    bool isSatisfied = false;
    // It is metered (a mobile or tethered connection).
    bool isExpensive = false;

    friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

// Watches the network path: what it is now, and every change of it, handed
// to the serial queue of whoever watches.
class NetworkMonitor {
public:
    // A running watch; cancelling it (or letting it go) ends its updates:
    // none runs after `cancel` has returned, unless it already runs.
    class Watch {
    public:
        virtual ~Watch() = default;
        virtual void cancel() = 0;
    };

    virtual ~NetworkMonitor() = default;

    // The path as last seen. Safe from any thread.
    virtual NetworkPath currentPath() const = 0;
    // Whether the connection is metered, which model downloads stay off
    // unless the user allowed it. Safe from any thread.
    bool isExpensive() const { return currentPath().isExpensive; }

    // Hands the current path to `update` on `queue`, and then every path
    // that differs from the one before. The queue must outlive the watch.
    std::unique_ptr<Watch> watch(SerialQueue& queue, std::function<void(NetworkPath)> update);

protected:
    // Implementations call this whenever the path may have changed; watchers
    // hear of it only when it differs from what they were last told.
    void pathMayHaveChanged();

private:
    struct Watcher;
    class WatchHandle;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Watcher>> watchers_;
};

}  // namespace tovira
