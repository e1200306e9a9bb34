/*
 * Listens for the login manager's sleep signal on one bus connection and asks for delay inhibitors
 * on another. The listening thread alone drives the first, and a signal travels from it through
 * Delivery to the main queue, where `willSleep_` is emitted. Each hold shares an InhibitorState
 * with its queued request, so either side may finish first. The destructor has to stop both the
 * queue and the thread before the connections' owner goes.
 */
#include "platform/linux/desktop/logind_sleep_notifications.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

namespace tovira {
namespace {

constexpr const char* loginService = "org.freedesktop.login1";
constexpr const char* loginPath = "/org/freedesktop/login1";
constexpr const char* loginManager = "org.freedesktop.login1.Manager";

// Gives a connection the caller must release, or null on any failure.
sd_bus* openBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    if (!address) {
        if (sd_bus_open_system(&bus) < 0) return nullptr;
        return bus;
    }
    if (sd_bus_new(&bus) < 0) return nullptr;
    // A connection built by hand has to be told that a bus daemon is at the other end, so that it
    // introduces itself before other calls. This must be set before the start.
    if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// Milliseconds until the bus's own deadline (a pending call's timeout), for poll.
int pollTimeout(sd_bus* bus) {
    std::uint64_t deadline = 0;
    // The library gives an absolute time in microseconds on the monotonic clock. With no deadline,
    // -1 lets poll wait until a descriptor is ready.
    if (sd_bus_get_timeout(bus, &deadline) <= 0 || deadline == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowMicros = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    if (deadline <= nowMicros) return 0;
    // Rounded up, so that poll does not wake before the deadline and find nothing to do: 1500
    // microseconds left give (1500 + 999) / 1000 = 2 ms, not 1.
    return static_cast<int>((deadline - nowMicros + 999) / 1000);
}

// A hold's descriptor, which comes from the queue, and whether the hold
// still stands.
struct InhibitorState {
    std::mutex mutex;
    FileDescriptor descriptor;
    bool released = false;

    void taken(FileDescriptor received) {
        std::lock_guard lock(mutex);
        // After a release nobody would close a stored descriptor in time, so a late one is not
        // kept.
        if (!released) descriptor = std::move(received);
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        descriptor.close();
    }
};

class LogindHold final : public SleepHold {
public:
    explicit LogindHold(std::shared_ptr<InhibitorState> state) : state_(std::move(state)) {}
    // Closing the descriptor is all the login manager needs to hear.
    ~LogindHold() override { state_->release(); }

private:
    // Shared with the request on the queue, which may still be running when the hold goes.
    std::shared_ptr<InhibitorState> state_;
};

}  // namespace

// Never written after construction, so the listening thread reads it freely.
struct LogindSleepNotifications::Delivery {
    MainQueue& main;
    std::weak_ptr<LogindSleepNotifications*> self;

    // Runs on the listening thread, inside sd_bus_process(). Returning 0 lets other handlers see
    // the message too.
    static int received(sd_bus_message* message, void* delivery, sd_bus_error*) {
        // An int, not a bool: the library writes a D-Bus boolean as an int.
        int starting = 0;
        // PrepareForSleep(false) says the machine woke up.
        if (sd_bus_message_read(message, "b", &starting) < 0 || !starting) return 0;
        const auto* to = static_cast<const Delivery*>(delivery);
        // The task takes its own copy of the weak pointer, because the Delivery may be gone when
        // the main queue gets to it.
        to->main.async([weak = to->self] {
            if (auto alive = weak.lock()) (*alive)->willSleep_.emit();
        });
        return 0;
    }
};

LogindSleepNotifications::LogindSleepNotifications(MainQueue& main, Logger logger, std::optional<std::string> address)
    : main_(main), logger_(std::move(logger)), self_(std::make_shared<LogindSleepNotifications*>(this)),
      delivery_(std::make_unique<Delivery>(Delivery{main, self_})), address_(address) {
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
        // A null `bus_` is what isListening() and holdSleep() go by, so a half-made set-up is
        // undone completely.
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
    // First, so that signals handed over from now on find nobody.
    self_.reset();
    // The second connection is closed on the queue that uses it, after the requests already
    // waiting there.
    inhibiting_.sync([this] {
        if (inhibitBus_ != nullptr) sd_bus_flush_close_unref(inhibitBus_);
        inhibitBus_ = nullptr;
    });
    if (thread_.joinable()) {
        // An eventfd takes writes of eight bytes; the nonzero count makes it readable and wakes
        // the poll in listen().
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    // The connection may be freed only after the join. Both pointers are null when listening never
    // began, which the library accepts.
    sd_bus_slot_unref(match_);
    sd_bus_flush_close_unref(bus_);
}

std::unique_ptr<SleepHold> LogindSleepNotifications::holdSleep() {
    // Returns without waiting for the login manager: a hold in hand does not yet mean that the
    // inhibitor was granted.
    if (bus_ == nullptr) return nullptr;
    auto state = std::make_shared<InhibitorState>();
    inhibiting_.async([this, state] {
        {
            std::lock_guard lock(state->mutex);
            // A hold dropped before its turn came costs no bus call.
            if (state->released) return;
        }
        // Opened for the first hold and kept for later ones. After a failure it stays null, so the
        // next hold tries again.
        if (inhibitBus_ == nullptr) inhibitBus_ = openBus(address_);
        if (inhibitBus_ == nullptr) {
            logger_.notice("No system bus: the machine may sleep before the recording is saved");
            return;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int called = sd_bus_call_method(inhibitBus_, loginService, loginPath, loginManager, "Inhibit", &error,
                                              &reply, "ssss", "sleep", "Tovira",
                                              "Запис зустрічі зберігається перед сном", "delay");
        int descriptor = -1;
        // A failed call leaves no reply to read; the test stops before touching it.
        if (called < 0 || sd_bus_message_read(reply, "h", &descriptor) < 0) {
            logger_.notice("The login manager holds no sleep for the recording: %s",
                           error.message != nullptr ? error.message : std::strerror(called < 0 ? -called : EINVAL));
        } else {
            // The reply owns its descriptor; the hold keeps a copy of its own.
            state->taken(FileDescriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 3)));
        }
        // Only now, since the log used the error's text and the copy was made from the reply's
        // descriptor.
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    });
    return std::make_unique<LogindHold>(state);
}

void LogindSleepNotifications::listen() {
    for (;;) {
        int processed = 0;
        // Handles everything pending before sleeping: poll sees only the socket, not messages the
        // library has already read from it.
        while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (processed < 0) {
            logger_.notice("The system bus went away: %s", std::strerror(-processed));
            return;
        }
        // Asked anew each round, because the events wanted depend on whether output is waiting.
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                         {stop_.get(), POLLIN, 0}};
        // After an interrupting signal `revents` is still zero, so the loop simply goes round
        // again.
        if (::poll(fds, 2, pollTimeout(bus_)) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
    }
}

}  // namespace tovira
