#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovira::testing {

// A StatusNotifier tray of the test's own on a message bus, as KDE's panel
// or GNOME's tray extension keep one: the watcher service that items
// register with, saying a host is there, on a thread of its own. The test
// then acts as the host: it reads what an item shows and clicks it over
// the bus, as a host does when the user clicks the icon.
class StatusNotifierWatcher {
public:
    explicit StatusNotifierWatcher(std::string busAddress);
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // Whether it owns the watcher's name on the bus.
    bool isRunning() const { return running_; }

    struct Item {
        std::string service;
        std::string path;
    };
    std::vector<Item> items() const;

    // The item's icon as a host reads it: the sizes of its pixmaps.
    struct Pixmap {
        int width = 0;
        int height = 0;
    };
    std::optional<std::vector<Pixmap>> iconPixmaps(const Item& item) const;
    std::optional<std::string> textProperty(const Item& item, const std::string& name) const;
    // "Activate" (a left click) or "ContextMenu" (a right click) at a place
    // on the screen; false when the call failed.
    bool click(const Item& item, const std::string& method, int x, int y) const;

private:
    void serve();

    std::string address_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    std::thread thread_;

    friend struct WatcherCalls;
};

}  // namespace tovira::testing
