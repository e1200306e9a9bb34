/*
 * Checks that notification permission depends on whether the session bus has, or could start, the
 * notification service. Each case runs a dbus-daemon of its own in a temporary folder, sets up the
 * service or leaves it out, and then asks DbusNotifications at that daemon's address. Order
 * matters: the service file is written before the daemon starts, and the name is owned before the
 * status is read. An empty address means no daemon came up, and the test is then skipped.
 */
#include "platform/linux/dbus_notifications.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tovira {
namespace {

using Status = Notifications::AuthorizationStatus;

// A private message bus of our own, so the test never looks at the user's
// session. `serviceFolder` is where it finds the services it can start.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder) {
        Files::createFolder(folder / "services");
        Files::writeAtomically(folder / "bus.conf",
                               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type>"
                               "<listen>unix:path=" + (folder / "socket").string() + "</listen>"
                               "<servicedir>" + (folder / "services").string() + "</servicedir>"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                               "</busconfig>\n");
        int pipe[2];
        // Leaving early keeps the address empty and pid_ at -1, so the destructor has no process
        // to stop.
        if (::pipe(pipe) != 0) return;
        const std::string config = "--config-file=" + (folder / "bus.conf").string();
        // The child inherits the write end under the same number, because pipe() does not set
        // close-on-exec. If pipe[1] is 4, the argument is "--print-address=4".
        const std::string printAddress = "--print-address=" + std::to_string(pipe[1]);
        // The list only points into config and printAddress, so both must live until the spawn
        // returns. With --nofork the daemon stays our direct child, and pid_ is the process to
        // signal and reap.
        std::vector<char*> arguments = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()),
                                        const_cast<char*>("--nofork"), const_cast<char*>(printAddress.c_str()),
                                        nullptr};
        if (::posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, arguments.data(), environ) != 0) pid_ = -1;
        ::close(pipe[1]);
        // The daemon prints its address once it listens.
        FILE* printed = ::fdopen(pipe[0], "r");
        char line[1024] = {};
        // Blocks until a line or the end of the file. The end comes if the daemon dies early, but
        // only because our own write end was closed above.
        if (pid_ > 0 && std::fgets(line, sizeof line, printed)) {
            address_ = line;
            while (!address_.empty() && address_.back() == '\n') address_.pop_back();
        }
        std::fclose(printed);
    }

    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// A client of the bus that owns a name while it lives.
class NameOwner {
public:
    NameOwner(const std::string& address, const char* name) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        // The name is requested only on a connection that started; either step reports failure as
        // a negative number.
        owns_ = sd_bus_start(bus_) >= 0 && sd_bus_request_name(bus_, name, 0) >= 0;
    }
    // Closing the connection also makes the bus give up the name.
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
            // /bin/false never takes the name, so this case can pass only if being startable is
            // enough, with no service answering.
            folder.write("services/notifications.service",
                         "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
        }
        PrivateBus bus(folder.path());
        if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
        // Declared after the bus, so the owner disconnects before the daemon is stopped.
        std::optional<NameOwner> owner;
        if (c.running) {
            owner.emplace(bus.address(), "org.freedesktop.Notifications");
            ASSERT_TRUE(owner->owns());
        }
        DbusNotifications notifications(bus.address());
        EXPECT_EQ(notifications.authorizationStatus(), c.status);
        // Empty until the callback runs. An empty optional equals neither true nor false, so the
        // comparison below also fails if no answer came before the call returned.
        std::optional<bool> granted;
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
