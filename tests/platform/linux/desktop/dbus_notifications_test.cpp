/*
 * Checks the permission answer of the desktop DbusNotifications against a bus started for each
 * case by the shared PrivateBus. A case may add a service file, which must be in the folder before
 * the bus starts, or a NameOwner, which must hold the name before the status is read. A last test
 * uses an address where nothing listens.
 */
#include "platform/linux/desktop/dbus_notifications.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/linux/private_bus.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

using Status = Notifications::AuthorizationStatus;

// A client of the bus that owns a name while it lives.
class NameOwner {
public:
    NameOwner(const std::string& address, const char* name) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        // Marks the peer as a message bus, so that starting the connection also registers with it;
        // a name cannot be requested before that.
        sd_bus_set_bus_client(bus_, 1);
        owns_ = sd_bus_start(bus_) >= 0 && sd_bus_request_name(bus_, name, 0) >= 0;
    }
    ~NameOwner() { sd_bus_flush_close_unref(bus_); }
    bool owns() const { return owns_; }

private:
    sd_bus* bus_ = nullptr;
    bool owns_ = false;
};

TEST(DbusNotificationsTest, PermissionIsGrantedExactlyWhenTheServiceExists) {
    struct Case {
        const char* name;
        bool running;
        bool activatable;
        Status status;
    };
    const std::vector<Case> cases = {
        {"no service", false, false, Status::denied},
        {"a running service", true, false, Status::authorized},
        {"a service the bus can start", false, true, Status::authorized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder;
        if (c.activatable) {
            // The service could never really run, as its program exits at once; the expected
            // answer rests on the bus knowing how to start it.
            folder.write("services/notifications.service",
                         "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
        }
        testing::PrivateBus bus(folder.path());
        if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
        std::optional<NameOwner> owner;
        if (c.running) {
            owner.emplace(bus.address(), "org.freedesktop.Notifications");
            // Without the name this case would be the same as "no service" and would fail for the
            // wrong reason.
            ASSERT_TRUE(owner->owns());
        }
        DbusNotifications notifications(bus.address());
        EXPECT_EQ(notifications.authorizationStatus(), c.status);
        std::optional<bool> granted;
        // The answer is compared right after this call, so the callback has to run inside it.
        notifications.requestAuthorization({.alert = true, .sound = true}, [&](bool answer) { granted = answer; });
        EXPECT_EQ(granted, c.status == Status::authorized);
    }
}

TEST(DbusNotificationsTest, WithoutABusNothingIsGranted) {
    DbusNotifications notifications("unix:path=/nonexistent/tovira-bus");
    EXPECT_EQ(notifications.authorizationStatus(), Status::denied);
}

}  // namespace
}  // namespace tovira
