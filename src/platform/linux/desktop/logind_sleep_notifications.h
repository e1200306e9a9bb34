#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/file_descriptor.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/serial_queue.h"
#include "platform/sleep_notifications.h"

struct sd_bus;
struct sd_bus_slot;

namespace tovira {

// The login manager's word that the machine is about to sleep: its signal
// PrepareForSleep(true) on the system bus (org.freedesktop.login1). A thread
// of its own listens on the bus and hands each signal to the main queue.
// Without a bus or a login manager it stays silent, which the log tells.
//
// A hold on sleep is the login manager's delay inhibitor (Inhibit "sleep",
// mode "delay"): a file descriptor kept open until the hold goes. It is asked
// for on a queue of its own with a bus connection of its own, so the main
// thread never waits for the bus; a hold let go before the answer came lets
// go of the answer at once.
class LogindSleepNotifications final : public SleepNotifications {
public:
    // The system bus, or the bus at `address` ("unix:path=…").
    LogindSleepNotifications(MainQueue& main, Logger logger, std::optional<std::string> address = std::nullopt);
    // Stops listening; a signal already handed to the main queue is dropped.
    ~LogindSleepNotifications() override;
    LogindSleepNotifications(const LogindSleepNotifications&) = delete;
    LogindSleepNotifications& operator=(const LogindSleepNotifications&) = delete;

    Signal<>& willSleep() override { return willSleep_; }
    std::unique_ptr<SleepHold> holdSleep() override;

    // Whether the bus was reached and the signal is listened for.
    bool isListening() const { return bus_ != nullptr; }

private:
    // What the bus's signal handler needs, on the listening thread.
    struct Delivery;

    void listen();

    MainQueue& main_;
    Logger logger_;
    Signal<> willSleep_;
    // Cleared by the destructor, so that a signal still on its way to the
    // main queue finds nobody.
    std::shared_ptr<LogindSleepNotifications*> self_;
    std::unique_ptr<Delivery> delivery_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    // Written to end the listening thread.
    FileDescriptor stop_;
    std::thread thread_;

    std::optional<std::string> address_;
    // Touched on `inhibiting_` only, and closed once it is done.
    sd_bus* inhibitBus_ = nullptr;
    // Last, so that it ends first: no request runs once the rest goes.
    SerialQueue inhibiting_{"Tovira.Sleep.Inhibit", QualityOfService::utility};
};

}  // namespace tovira
