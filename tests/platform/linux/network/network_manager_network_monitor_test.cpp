#include "platform/linux/network/network_manager_network_monitor.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/serial_queue.h"
#include "platform/linux/private_bus.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

// The part of NetworkManager the monitor reads: its Connectivity, State
// and Metered properties on the bus, which it says changed as the real one
// does. Its own thread serves the bus; the test changes it through `set`.
class NetworkManagerStandIn {
public:
    struct Values {
        std::uint32_t connectivity = 4;
        std::uint32_t state = 70;
        std::uint32_t metered = 2;
    };

    NetworkManagerStandIn(const std::string& address, Values values) : values_(values) {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        // The chain stops at the first failure and leaves started_ false. The name is requested
        // last, so that the object is in place when others see the name appear. The thread starts
        // after that, because from then on the connection is its own.
        started_ = sd_bus_start(bus_) >= 0 &&
                   sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/NetworkManager",
                                            "org.freedesktop.NetworkManager", vtable, &values_) >= 0 &&
                   sd_bus_request_name(bus_, "org.freedesktop.NetworkManager", 0) >= 0;
        thread_ = std::thread([this] { serve(); });
    }
    // Stopping goes through the work queue, so stopping_ is written by the thread that reads it,
    // after any earlier set has been carried out. The slot and the bus may be touched here only
    // once the join has returned; closing the bus is what gives up the name.
    ~NetworkManagerStandIn() {
        run([this] { stopping_ = true; });
        thread_.join();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
        ::close(wake_);
    }

    bool started() const { return started_; }

    // Changes the values and says so on the bus.
    void set(Values values) {
        // sd-bus reads values_ on the serving thread, so it is changed there too. The capture is a
        // copy, since set returns without waiting for the work to run.
        run([this, values] {
            values_ = values;
            sd_bus_emit_properties_changed(bus_, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                                           "Connectivity", "State", "Metered", nullptr);
        });
    }

private:
    // With no getter given, sd-bus reads each property straight from the registered pointer plus
    // the offset, so the fields of Values have to stay 32 bits wide to match "u".
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Connectivity", "u", nullptr, offsetof(Values, connectivity),
                        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("State", "u", nullptr, offsetof(Values, state), SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("Metered", "u", nullptr, offsetof(Values, metered), SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_VTABLE_END};

    void run(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        // Queued first and woken second, so the thread finds the work. Several writes may add up
        // to one wake-up, which is enough because serve takes the whole queue.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }

    void serve() {
        while (!stopping_) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                             {wake_, POLLIN, 0}};
            ::poll(fds, 2, -1);
            std::uint64_t count = 0;
            // The counter is cleared before the queue is taken. The other way round, work pushed
            // between the two would have its wake-up swallowed and lie there until something else
            // happened. The descriptor does not block, so when the bus caused the wake-up the read
            // just fails.
            [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex_);
                work.swap(work_);
            }
            for (auto& item : work) item();
            sd_bus_flush(bus_);
        }
    }

    Values values_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    bool started_ = false;
    bool stopping_ = false;
    int wake_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    std::thread thread_;
};

// The paths a watch was handed, in order, on the watching queue.
class Heard {
public:
    void add(NetworkPath path) {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
        changed_.notify_all();
    }
    // Waits until the latest path is `path`; a budget for a loaded machine.
    bool waitFor(NetworkPath path) {
        // A path that is already the latest returns at once, and one overtaken by another does not
        // count. A wait therefore proves a change only if the last path heard was a different one.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !paths_.empty() && paths_.back() == path; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<NetworkPath> paths_;
};

constexpr NetworkPath online{.isSatisfied = true, .isExpensive = false};
constexpr NetworkPath offline{.isSatisfied = false, .isExpensive = false};
constexpr NetworkPath metered{.isSatisfied = true, .isExpensive = true};

class NetworkManagerNetworkMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
        // No default route in the tables, so only NetworkManager can say online.
        writeRoutes("");
    }
    // Opening the streams truncates, so each call replaces both tables. The fixed eth0 row has a
    // destination other than zero and the IPv6 row sits on lo; neither may pass for a default
    // route.
    void writeRoutes(const std::string& defaultRoute) {
        std::ofstream(folder / "route") << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                                        << "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                                        << defaultRoute;
        std::ofstream(folder / "ipv6_route")
            << "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
               "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
    }
    NetworkManagerNetworkMonitor::Options options() {
        return {.busAddress = bus.address(), .routes = folder / "route", .routes6 = folder / "ipv6_route"};
    }

    testing::TempDir folder;
    testing::PrivateBus bus{folder.path()};
    SerialQueue queue{"Tovira.Onboarding.Network"};
    Heard heard;
};

TEST_F(NetworkManagerNetworkMonitorTest, ReadsConnectivityAndMeteredFromNetworkManager) {
    struct Row {
        NetworkManagerStandIn::Values values;
        NetworkPath path;
    };
    // Connectivity decides when it is not 0: 4 is online, while 1, 2 and 3 are offline, even with
    // state 70 in the row with 2. At 0 the state decides, 70 being online and 50 offline. Metered
    // 1 and 3 make an online path expensive; 0, 2 and 4 do not.
    const std::vector<Row> rows{
        {{.connectivity = 4, .state = 70, .metered = 2}, online},
        {{.connectivity = 1, .state = 20, .metered = 0}, offline},
        // Behind a login page or without a way out, it is not a usable path.
        {{.connectivity = 2, .state = 70, .metered = 2}, offline},
        {{.connectivity = 3, .state = 60, .metered = 2}, offline},
        // Without its connectivity check, connected to the world counts.
        {{.connectivity = 0, .state = 70, .metered = 0}, online},
        {{.connectivity = 0, .state = 50, .metered = 0}, offline},
        {{.connectivity = 4, .state = 70, .metered = 1}, metered},
        {{.connectivity = 4, .state = 70, .metered = 3}, metered},
        {{.connectivity = 4, .state = 70, .metered = 4}, online},
    };
    for (const Row& row : rows) {
        // Made anew for each row and declared before the monitor, so it outlives the monitor and
        // frees the bus name for the next row.
        NetworkManagerStandIn manager(bus.address(), row.values);
        ASSERT_TRUE(manager.started());
        const NetworkManagerNetworkMonitor monitor(Logger(nullptr, "network"), options());
        EXPECT_TRUE(monitor.askedNetworkManager());
        EXPECT_EQ(monitor.currentPath(), row.path) << row.values.connectivity << " " << row.values.metered;
        EXPECT_EQ(monitor.isExpensive(), row.path.isExpensive);
    }
}

TEST_F(NetworkManagerNetworkMonitorTest, AWatchHearsEveryChangeAndTheTableOnceNetworkManagerHasGone) {
    auto manager = std::make_unique<NetworkManagerStandIn>(bus.address(), NetworkManagerStandIn::Values{});
    ASSERT_TRUE(manager->started());
    NetworkManagerNetworkMonitor monitor(Logger(nullptr, "network"), options());
    auto watch = monitor.watch(queue, [this](NetworkPath path) {
        EXPECT_TRUE(queue.isCurrent());
        heard.add(path);
    });
    ASSERT_TRUE(heard.waitFor(online));
    manager->set({.connectivity = 1, .state = 20, .metered = 0});
    ASSERT_TRUE(heard.waitFor(offline));
    manager->set({.connectivity = 4, .state = 70, .metered = 1});
    ASSERT_TRUE(heard.waitFor(metered));

    // Gone, NetworkManager leaves the routing table to decide, which has a
    // default route now.
    writeRoutes("wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
    // The table is written before the name goes, since the monitor turns to it once NetworkManager
    // has left. The last path heard was metered, so only a new call can satisfy the wait for
    // online.
    manager.reset();
    ASSERT_TRUE(heard.waitFor(online));
    EXPECT_FALSE(monitor.askedNetworkManager());
}

TEST_F(NetworkManagerNetworkMonitorTest, ACancelledWatchHearsNothingMore) {
    NetworkManagerStandIn manager(bus.address(), {});
    ASSERT_TRUE(manager.started());
    NetworkManagerNetworkMonitor monitor(Logger(nullptr, "network"), options());
    Heard other;
    auto watch = monitor.watch(queue, [this](NetworkPath path) { heard.add(path); });
    auto kept = monitor.watch(queue, [&](NetworkPath path) { other.add(path); });
    ASSERT_TRUE(heard.waitFor(online));
    watch->cancel();
    manager.set({.connectivity = 1, .state = 20, .metered = 0});
    ASSERT_TRUE(other.waitFor(offline));
    // The kept watch has shown that the change got through, and the empty sync lets handlers
    // already on the serial queue finish. An offline that slipped past the cancel would now be the
    // last path in heard, and the wait below would run out.
    queue.sync([] {});
    EXPECT_TRUE(heard.waitFor(online));
}

TEST(NetworkManagerNetworkMonitorRoutesTest, WithoutNetworkManagerADefaultRouteThatIsUpIsThePath) {
    testing::TempDir folder;
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string loopback6 =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
    struct Row {
        std::string routes;
        std::string routes6;
        bool satisfied;
    };
    // A zero destination marks a default route, but the flags decide whether it counts: 0003 has
    // the up bit 1, 0002 lacks it, and 0201 has it along with the reject bit 200. In the last row
    // the IPv4 table has only its header, and an IPv6 route on wlp2s0 is enough.
    const std::vector<Row> rows{
        {header, loopback6, false},
        {header + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", loopback6, true},
        // Down, or a rejection, is no way out.
        {header + "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", loopback6, false},
        {header + "eth0\t00000000\t00000000\t0201\t0\t0\t100\t00000000\t0\t0\t0\n", loopback6, false},
        {header,
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "fe800000000000000000000000000001 00000400 00000001 00000000 00450003   wlp2s0\n",
         true},
    };
    for (const Row& row : rows) {
        std::ofstream(folder / "route", std::ios::trunc) << row.routes;
        std::ofstream(folder / "ipv6_route", std::ios::trunc) << row.routes6;
        EXPECT_EQ(NetworkManagerNetworkMonitor::hasDefaultRoute(folder / "route", folder / "ipv6_route"), row.satisfied)
            << row.routes << row.routes6;
    }
    // Tables that do not exist count as having no route and are not an error.
    EXPECT_FALSE(NetworkManagerNetworkMonitor::hasDefaultRoute(folder / "none", folder / "none6"));

    // A bus without NetworkManager on it.
    testing::PrivateBus bus(folder.path());
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
    std::ofstream(folder / "route", std::ios::trunc) << rows[1].routes;
    const NetworkManagerNetworkMonitor monitor(
        Logger(nullptr, "network"),
        {.busAddress = bus.address(), .routes = folder / "route", .routes6 = folder / "ipv6_route"});
    EXPECT_FALSE(monitor.askedNetworkManager());
    EXPECT_EQ(monitor.currentPath(), online);
}

}  // namespace
}  // namespace tovira
