/*
 * Keeps two flags, whether the network is reachable and whether it is metered, up to date for
 * readers on other threads. The constructor opens the bus, subscribes to changes, takes a first
 * look and only then starts the thread that runs listen. From there, bus signals and kernel route
 * events merely mark the state stale, and listen answers with a look, which asks NetworkManager
 * first and falls back to the routing tables. The bus handle and the stale mark are plain fields:
 * the constructor uses them before the thread starts, the destructor after it has joined.
 */
#include "platform/linux/network/network_manager_network_monitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace tovira {
namespace {

constexpr const char* service = "org.freedesktop.NetworkManager";
constexpr const char* objectPath = "/org/freedesktop/NetworkManager";

// NetworkManager's values (NMConnectivityState, NMState, NMMetered).
constexpr std::uint32_t connectivityUnknown = 0;
constexpr std::uint32_t connectivityFull = 4;
constexpr std::uint32_t stateConnectedGlobal = 70;
constexpr std::uint32_t meteredYes = 1;
constexpr std::uint32_t meteredGuessYes = 3;

// Route flags of the kernel's tables.
constexpr unsigned long routeUp = 0x0001;
constexpr unsigned long routeReject = 0x0200;

// Gives the caller a reference it must release, or null when the bus cannot be reached. For an
// explicit address the connection is set up by hand, and set_bus_client makes it register with the
// bus daemon, which it needs before it can call services or receive their signals.
sd_bus* openBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    if (!address) {
        if (sd_bus_open_system(&bus) < 0) return nullptr;
        return bus;
    }
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// Milliseconds until the bus's own deadline (a pending call's timeout), for poll.
int pollTimeout(sd_bus* bus) {
    std::uint64_t deadline = 0;
    if (sd_bus_get_timeout(bus, &deadline) <= 0 || deadline == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowMicros = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    if (deadline <= nowMicros) return 0;
    // Rounds up, so poll never wakes just before the deadline and spins: 2,500 µs left gives (2500
    // + 999) / 1000 = 3 ms, and 1 µs gives 1 ms rather than 0.
    return static_cast<int>((deadline - nowMicros + 999) / 1000);
}

// Blocks until the reply or the call's timeout. The service name doubles as the interface name. An
// error of whatever kind, such as nobody owning the name or a value that is not a uint32, gives
// none.
std::optional<std::uint32_t> property(sd_bus* bus, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t value = 0;
    const int got = sd_bus_get_property_trivial(bus, service, objectPath, service, name, &error, 'u', &value);
    sd_bus_error_free(&error);
    if (got < 0) return std::nullopt;
    return value;
}

// A socket that becomes readable whenever links or routes change.
FileDescriptor openRouteEvents() {
    FileDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!socket.isOpen()) return socket;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    // Binding is what joins the multicast groups. The port id stays 0, so the kernel picks a free
    // one.
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) return {};
    return socket;
}

// The messages' content is not needed, since a look reads the tables anew. They must still be
// taken off the socket, or poll would report it readable again at once.
void drain(int fd) {
    char buffer[8192];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

NetworkManagerNetworkMonitor::NetworkManagerNetworkMonitor(Logger logger)
    : NetworkManagerNetworkMonitor(std::move(logger), Options{}) {}

NetworkManagerNetworkMonitor::NetworkManagerNetworkMonitor(Logger logger, Options options)
    : logger_(std::move(logger)), options_(std::move(options)) {
    bus_ = openBus(options_.busAddress);
    if (bus_) {
        auto stale = [](sd_bus_message*, void* self, sd_bus_error*) {
            static_cast<NetworkManagerNetworkMonitor*>(self)->stale_ = true;
            return 0;
        };
        // The properties of NetworkManager, and NetworkManager coming and going.
        if (sd_bus_match_signal(bus_, &propertiesMatch_, service, objectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", stale, this) < 0 ||
            sd_bus_add_match(bus_, &ownerMatch_,
                             "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='org.freedesktop.NetworkManager'",
                             stale, this) < 0) {
            logger_.notice("Cannot follow NetworkManager's changes on the system bus");
        }
    } else {
        logger_.notice("No system bus: the network is judged by the routing table");
    }
    // Opened before the first look, like the bus matches, so a change during that look is still
    // waiting when listen starts.
    routeEvents_ = openRouteEvents();
    stop_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    look();
    // Without the eventfd the thread could not be told to end, so none is started and the path
    // stays as the first look found it.
    if (stop_.isOpen()) thread_ = std::thread([this] { listen(); });
}

NetworkManagerNetworkMonitor::~NetworkManagerNetworkMonitor() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
        // The thread uses the bus and its slots, so it must have ended before they are released.
        // All three may be null here, which the unref calls accept.
        thread_.join();
    }
    sd_bus_slot_unref(propertiesMatch_);
    sd_bus_slot_unref(ownerMatch_);
    sd_bus_flush_close_unref(bus_);
}

NetworkPath NetworkManagerNetworkMonitor::currentPath() const {
    return {.isSatisfied = satisfied_.load(), .isExpensive = expensive_.load()};
}

std::optional<NetworkPath> NetworkManagerNetworkMonitor::askNetworkManager() {
    if (!bus_) return std::nullopt;
    const auto connectivity = property(bus_, "Connectivity");
    // A missing connectivity sends look to the routing tables. State or metered missing does not:
    // an empty optional equals no value, so it counts as not connected or not metered.
    if (!connectivity) return std::nullopt;
    const auto state = property(bus_, "State");
    const auto metered = property(bus_, "Metered");
    // Without its connectivity check NetworkManager knows only whether it
    // is connected to the world.
    const bool satisfied = *connectivity == connectivityFull ||
                           (*connectivity == connectivityUnknown && state == stateConnectedGlobal);
    // Connectivity 4 satisfies by itself, and 0 only with state 70. Another value, such as 2, does
    // not satisfy even with state 70.
    const bool expensive = metered == meteredYes || metered == meteredGuessYes;
    return NetworkPath{.isSatisfied = satisfied, .isExpensive = expensive};
}

void NetworkManagerNetworkMonitor::look() {
    stale_ = false;
    NetworkPath path;
    if (auto asked = askNetworkManager()) {
        path = *asked;
        askedNetworkManager_ = true;
    } else {
        path = {.isSatisfied = hasDefaultRoute(options_.routes, options_.routes6), .isExpensive = false};
        askedNetworkManager_ = false;
    }
    // Both flags are stored before pathMayHaveChanged, so whoever calls currentPath in response
    // gets the new values.
    satisfied_ = path.isSatisfied;
    expensive_ = path.isExpensive;
    pathMayHaveChanged();
}

bool NetworkManagerNetworkMonitor::hasDefaultRoute(const std::filesystem::path& routes,
                                                   const std::filesystem::path& routes6) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask …, in hex.
    std::ifstream four(routes);
    std::string line;
    // The IPv4 table opens with a line of column titles; the IPv6 table has none.
    std::getline(four, line);
    while (std::getline(four, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
        const unsigned long bits = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == "00000000" && mask == "00000000" && (bits & routeUp) && !(bits & routeReject)) return true;
    }
    // destination prefix-length source prefix-length next-hop metric refs use flags iface.
    std::ifstream six(routes6);
    while (std::getline(six, line)) {
        std::istringstream fields(line);
        std::string destination, length, source, sourceLength, hop, metric, refs, use, flags, iface;
        if (!(fields >> destination >> length >> source >> sourceLength >> hop >> metric >> refs >> use >> flags >>
              iface))
            continue;
        const unsigned long bits = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == std::string(32, '0') && length == "00" && iface != "lo" && (bits & routeUp) &&
            !(bits & routeReject))
            return true;
    }
    return false;
}

void NetworkManagerNetworkMonitor::listen() {
    for (;;) {
        if (bus_) {
            int processed = 0;
            // Each call handles at most one step, so it repeats until nothing is left. A burst of
            // signals thus ends in a single look.
            while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
            }
            if (processed < 0) {
                logger_.notice("The system bus went away: %s", std::strerror(-processed));
                // The slots go before their bus, and the pointers are cleared so that neither a
                // later turn nor the destructor touches them. The bus is not reopened: the stale
                // mark brings an immediate look at the routing tables, which decide from then on.
                sd_bus_slot_unref(propertiesMatch_);
                sd_bus_slot_unref(ownerMatch_);
                propertiesMatch_ = ownerMatch_ = nullptr;
                sd_bus_flush_close_unref(bus_);
                bus_ = nullptr;
                stale_ = true;
            }
        }
        if (stale_) look();
        pollfd fds[3] = {{stop_.get(), POLLIN, 0}, {routeEvents_.get(), POLLIN, 0}, {-1, 0, 0}};
        // The wanted events are asked for anew each turn, as they depend on whether the bus has
        // output pending. Without a bus the entry keeps descriptor -1, which poll skips.
        if (bus_) fds[2] = {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0};
        // After EINTR the revents are still zero, so the turn falls through and the loop starts
        // over.
        if (::poll(fds, 3, bus_ ? pollTimeout(bus_) : -1) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        if (fds[1].revents != 0) {
            drain(routeEvents_.get());
            // A route change matters only while the table is what decides.
            if (!askedNetworkManager_) stale_ = true;
        }
    }
}

}  // namespace tovira
