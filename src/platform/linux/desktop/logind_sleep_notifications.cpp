#include "platform/linux/desktop/logind_sleep_notifications.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tovira {
namespace {

constexpr const char* loginService = "org.freedesktop.login1";
constexpr const char* loginPath = "/org/freedesktop/login1";
constexpr const char* loginManager = "org.freedesktop.login1.Manager";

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
    return static_cast<int>((deadline - nowMicros + 999) / 1000);
}

}  // namespace

// Never written after construction, so the listening thread reads it freely.
struct LogindSleepNotifications::Delivery {
    MainQueue& main;
    std::weak_ptr<LogindSleepNotifications*> self;

    static int received(sd_bus_message* message, void* delivery, sd_bus_error*) {
        int starting = 0;
        // PrepareForSleep(false) says the machine woke up.
        if (sd_bus_message_read(message, "b", &starting) < 0 || !starting) return 0;
        const auto* to = static_cast<const Delivery*>(delivery);
        to->main.async([weak = to->self] {
            if (auto alive = weak.lock()) (*alive)->willSleep_.emit();
        });
        return 0;
    }
};

LogindSleepNotifications::LogindSleepNotifications(MainQueue& main, Logger logger, std::optional<std::string> address)
    : main_(main), logger_(std::move(logger)), self_(std::make_shared<LogindSleepNotifications*>(this)),
      delivery_(std::make_unique<Delivery>(Delivery{main, self_})) {
    bus_ = openBus(address);
    if (!bus_) {
        logger_.notice("No system bus: the recording will not stop when the machine sleeps");
        return;
    }
    const int matched = sd_bus_match_signal(bus_, &match_, loginService, loginPath, loginManager, "PrepareForSleep",
                                            &Delivery::received, delivery_.get());
    stop_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (matched < 0 || !stop_.isOpen()) {
        logger_.notice("Cannot listen for sleep on the system bus: %s", std::strerror(matched < 0 ? -matched : errno));
        sd_bus_slot_unref(match_);
        match_ = nullptr;
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        return;
    }
    // From here on only the thread touches the bus, until it is joined.
    thread_ = std::thread([this] { listen(); });
}

LogindSleepNotifications::~LogindSleepNotifications() {
    self_.reset();
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    sd_bus_slot_unref(match_);
    sd_bus_flush_close_unref(bus_);
}

void LogindSleepNotifications::listen() {
    for (;;) {
        int processed = 0;
        while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (processed < 0) {
            logger_.notice("The system bus went away: %s", std::strerror(-processed));
            return;
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                         {stop_.get(), POLLIN, 0}};
        if (::poll(fds, 2, pollTimeout(bus_)) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
    }
}

}  // namespace tovira
