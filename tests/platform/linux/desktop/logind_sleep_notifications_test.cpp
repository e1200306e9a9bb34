#include "platform/linux/desktop/logind_sleep_notifications.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/main_queue.h"
#include "platform/linux/private_bus.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

// A client of the bus that says the machine sleeps or wakes, as the login
// manager does once it owns its name.
class LoginManager {
public:
    LoginManager(const std::string& address, bool ownsName) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        started_ = sd_bus_start(bus_) >= 0 && (!ownsName || sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0);
    }
    ~LoginManager() { sd_bus_flush_close_unref(bus_); }

    bool started() const { return started_; }
    void prepareForSleep(bool starting) {
        ASSERT_GE(sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "b", starting ? 1 : 0),
                  0);
        ASSERT_GE(sd_bus_flush(bus_), 0);
    }

private:
    sd_bus* bus_ = nullptr;
    bool started_ = false;
};

class LogindSleepNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
        notifications.emplace(main, Logger(nullptr, "recording"), bus.address());
        ASSERT_TRUE(notifications->isListening());
        connection = notifications->willSleep().connect([this] { ++sleeps; });
    }

    testing::TempDir folder;
    testing::PrivateBus bus{folder.path()};
    ManualClock clock;
    ManualMainQueue main{clock};
    std::optional<LogindSleepNotifications> notifications;
    Connection connection;
    int sleeps = 0;
};

TEST_F(LogindSleepNotificationsTest, TellsTheMainQueueWhenTheLoginManagerPreparesForSleep) {
    LoginManager impostor(bus.address(), false);
    LoginManager login(bus.address(), true);
    ASSERT_TRUE(impostor.started() && login.started());
    // Waking up, and the same signal from anyone but the login manager, say nothing.
    impostor.prepareForSleep(true);
    login.prepareForSleep(false);
    login.prepareForSleep(true);
    while (sleeps == 0) ASSERT_TRUE(main.waitForPosted());
    // Anything more would follow at once.
    EXPECT_FALSE(main.waitForPosted(0.2));
    EXPECT_EQ(sleeps, 1);
}

TEST(LogindSleepNotificationsWithoutBusTest, StaysSilent) {
    testing::TempDir folder;
    ManualClock clock;
    ManualMainQueue main(clock);
    const LogindSleepNotifications notifications(main, Logger(nullptr, "recording"),
                                                 "unix:path=" + (folder / "nothing").string());
    EXPECT_FALSE(notifications.isListening());
}

}  // namespace
}  // namespace tovira
