#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/file_descriptor.h"
#include "base/log.h"
#include "platform/network_monitor.h"

struct sd_bus;
struct sd_bus_slot;

namespace tovira {

// The network path as NetworkManager sees it (its connectivity and whether
// the connection is metered), read from the system bus and read again
// whenever NetworkManager says its properties changed. Where NetworkManager
// is not running, the path is there while the routing table holds a default
// route, looked at again whenever the kernel says routes or links changed.
// A thread of its own listens to the bus and the kernel.
class NetworkManagerNetworkMonitor final : public NetworkMonitor {
public:
    struct Options {
        // The system bus, or the bus at this address ("unix:path=…").
        std::optional<std::string> busAddress = std::nullopt;
        // The kernel's routing tables, read without NetworkManager.
        std::filesystem::path routes = "/proc/net/route";
        std::filesystem::path routes6 = "/proc/net/ipv6_route";
    };

    // The system bus and the kernel's tables.
    explicit NetworkManagerNetworkMonitor(Logger logger);
    NetworkManagerNetworkMonitor(Logger logger, Options options);
    ~NetworkManagerNetworkMonitor() override;
    NetworkManagerNetworkMonitor(const NetworkManagerNetworkMonitor&) = delete;
    NetworkManagerNetworkMonitor& operator=(const NetworkManagerNetworkMonitor&) = delete;

    NetworkPath currentPath() const override;

    // Whether the last look asked NetworkManager, not the routing table.
    bool askedNetworkManager() const { return askedNetworkManager_.load(); }

    // Whether either table holds a default route that is up and not a
    // rejection; a table that cannot be read holds none.
    static bool hasDefaultRoute(const std::filesystem::path& routes, const std::filesystem::path& routes6);

private:
    // Reads the path anew and tells the watchers when it changed.
    void look();
    std::optional<NetworkPath> askNetworkManager();
    void listen();

    Logger logger_;
    Options options_;
    std::atomic<bool> satisfied_{false};
    std::atomic<bool> expensive_{false};
    std::atomic<bool> askedNetworkManager_{false};
    // Set by the bus's handlers, so the look happens after the bus's turn.
    bool stale_ = false;

    sd_bus* bus_ = nullptr;
    sd_bus_slot* propertiesMatch_ = nullptr;
    sd_bus_slot* ownerMatch_ = nullptr;
    FileDescriptor routeEvents_;
    // Written to end the listening thread.
    FileDescriptor stop_;
    std::thread thread_;
};

}  // namespace tovira
