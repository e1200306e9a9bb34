/*
 * Checks that logind's sleep signal reaches the main queue and that a hold on sleep becomes an
 * inhibitor. Both run over a private bus where a test client takes the login manager's name.
 * LoginManager only sends signals; InhibitingLoginManager answers Inhibit calls on its own thread,
 * and the test reads its state under a mutex. The fixture starts listening before a signal is
 * sent, and skips the test if no bus came up.
 */
#include "platform/linux/desktop/logind_sleep_notifications.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/file_descriptor.h"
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
        // Without the name the connection still counts as started, which gives the test a sender
        // that is on the bus but is not the login manager.
        started_ = sd_bus_start(bus_) >= 0 && (!ownsName || sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0);
    }
    ~LoginManager() { sd_bus_flush_close_unref(bus_); }

    bool started() const { return started_; }
    void prepareForSleep(bool starting) {
        // The "b" type takes an int, hence 1 or 0 in place of the bool.
        ASSERT_GE(sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "b", starting ? 1 : 0),
                  0);
        // Emitting may only queue the signal; the flush sends it before the test starts to wait.
        ASSERT_GE(sd_bus_flush(bus_), 0);
    }

private:
    sd_bus* bus_ = nullptr;
    bool started_ = false;
};

class LogindSleepNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so it may use notifications
        // without checking it.
        if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
        notifications.emplace(main, Logger(nullptr, "recording"), bus.address());
        ASSERT_TRUE(notifications->isListening());
        connection = notifications->willSleep().connect([this] { ++sleeps; });
    }

    // Members are destroyed in reverse: the connection goes before the notifications, those before
    // the queue and the clock, and the bus before the folder that holds its socket.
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
    // Sent last, after the two that must be ignored, so if either of those counted, sleeps would
    // end above 1.
    login.prepareForSleep(true);
    while (sleeps == 0) ASSERT_TRUE(main.waitForPosted());
    // Anything more would follow at once.
    EXPECT_FALSE(main.waitForPosted(0.2));
    EXPECT_EQ(sleeps, 1);
}

// The login manager's Inhibit, served on a thread of its own: it hands out
// one end of a pipe as the inhibitor and keeps the other, which tells when
// every copy of the inhibitor is closed.
class InhibitingLoginManager {
public:
    explicit InhibitingLoginManager(const std::string& address) {
        // Lets the destructor interrupt the serving thread's poll, which has no timeout.
        wake_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        // The object is added before the name is requested, so whoever sees the name can already
        // call Inhibit.
        started_ = sd_bus_start(bus_) >= 0 &&
                   sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                            vtable, this) >= 0 &&
                   sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
        // Started after the set-up; from here until the join, only the serving thread uses the
        // connection.
        thread_ = std::thread([this] { serve(); });
    }
    ~InhibitingLoginManager() {
        // Nobody reads the eventfd, so once written it stays readable and poll cannot block again;
        // the thread then sees the flag and leaves its loop.
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        // The join comes before the slot and the connection are freed, as the thread still uses
        // them.
        thread_.join();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
    }

    bool started() const { return started_; }
    // What the last Inhibit asked for: what, who, why, mode.
    std::vector<std::string> request() const {
        std::lock_guard lock(mutex_);
        return request_;
    }
    // Whether an inhibitor went out and every copy of it is closed again.
    bool released() const {
        std::lock_guard lock(mutex_);
        // No pipe end is held yet, so no inhibitor went out: that is not the same as released.
        if (!kept_.isOpen()) return false;
        pollfd end{kept_.get(), POLLIN, 0};
        // A timeout of 0 only looks. The read end reports a hang-up once no write end is open in
        // any process.
        return ::poll(&end, 1, 0) == 1 && (end.revents & POLLHUP) != 0;
    }
    bool inhibited() const {
        std::lock_guard lock(mutex_);
        return kept_.isOpen();
    }

private:
    static int inhibit(sd_bus_message* message, void* user, sd_bus_error*) {
        auto& self = *static_cast<InhibitingLoginManager*>(user);
        const char* fields[4] = {};
        // The strings belong to the message, so they are copied into request_ before this handler
        // returns.
        if (sd_bus_message_read(message, "ssss", &fields[0], &fields[1], &fields[2], &fields[3]) < 0) return -EINVAL;
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) return -errno;
        // The reply carries its own duplicate of the descriptor. Ours is closed right after, or
        // the pipe would never hang up when the client lets go.
        const int replied = sd_bus_reply_method_return(message, "h", ends[1]);
        ::close(ends[1]);
        // Both fields change under one lock, so a test that sees inhibited() return true also
        // finds the matching request.
        std::lock_guard lock(self.mutex_);
        self.request_.assign(std::begin(fields), std::end(fields));
        self.kept_ = FileDescriptor(ends[0]);
        return replied;
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    void serve() {
        while (!stopping_) {
            // Handles everything pending before sleeping, because messages already read into the
            // connection's buffer would not wake poll.
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            // The events are asked for anew each round, since they change when there is output
            // left to send.
            pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                             {wake_.get(), POLLIN, 0}};
            ::poll(fds, 2, -1);
        }
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    bool started_ = false;
    std::atomic<bool> stopping_ = false;
    FileDescriptor wake_;
    // Guards request_ and kept_, which the serving thread writes and the test's thread reads.
    mutable std::mutex mutex_;
    std::vector<std::string> request_;
    FileDescriptor kept_;
    std::thread thread_;
};

// Polls `done` (what another process or thread brings about) for up to 10 s.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the time, so it is checked at least once and again after the
    // last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(LogindSleepNotificationsTest, AHoldOnSleepIsADelayInhibitorKeptUntilTheHoldGoes) {
    InhibitingLoginManager login(bus.address());
    ASSERT_TRUE(login.started());
    std::unique_ptr<SleepHold> hold = notifications->holdSleep();
    ASSERT_TRUE(hold);
    // The call is answered on another thread, so the request can be read only once the inhibitor
    // is known to be out.
    ASSERT_TRUE(eventually([&] { return login.inhibited(); }));
    const std::vector<std::string> request = login.request();
    ASSERT_EQ(request.size(), 4u);
    EXPECT_EQ(request[0], "sleep");
    EXPECT_EQ(request[1], "Tovira");
    // "delay" only postpones sleep, where "block" would forbid it. The reason, request[2], is left
    // unchecked as free text.
    EXPECT_EQ(request[3], "delay");
    // The inhibitor is on its way or held: the machine waits.
    EXPECT_FALSE(login.released());
    // Dropping the hold must close the last copy of the descriptor, which the login manager's end
    // then sees as a hang-up.
    hold.reset();
    EXPECT_TRUE(eventually([&] { return login.released(); }));
}

TEST(LogindSleepNotificationsWithoutBusTest, StaysSilent) {
    testing::TempDir folder;
    ManualClock clock;
    ManualMainQueue main(clock);
    // The folder exists but has no socket of that name, so connecting fails. No daemon is needed,
    // which is why the test does without the fixture.
    const LogindSleepNotifications notifications(main, Logger(nullptr, "recording"),
                                                 "unix:path=" + (folder / "nothing").string());
    EXPECT_FALSE(notifications.isListening());
}

}  // namespace
}  // namespace tovira
