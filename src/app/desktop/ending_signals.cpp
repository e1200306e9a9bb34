#include "app/desktop/ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tovira {

namespace {

// Our own wake-up at shutdown, never a signal's number.
constexpr char wakeUp = 0;
int handlerPipe = -1;

void caught(int signal) {
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const auto written = write(handlerPipe, &number, 1);
    errno = saved;
}

}  // namespace

EndingSignals::EndingSignals() {
    if (pipe2(pipe_, O_CLOEXEC) != 0) return;
    handlerPipe = pipe_[1];
    struct sigaction action {};
    action.sa_handler = caught;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

EndingSignals::~EndingSignals() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    handlerPipe = -1;
    close(pipe_[0]);
    close(pipe_[1]);
}

SignalWatcher::SignalWatcher(const EndingSignals& signals, MainQueue& queue, std::function<void()> end)
    : signals_(signals) {
    thread_ = std::thread([this, &queue, end = std::move(end)] {
        char number = wakeUp;
        while (true) {
            const ssize_t got = read(signals_.readEnd(), &number, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || number == wakeUp) return;
            queue.async(end);
        }
    });
}

SignalWatcher::~SignalWatcher() {
    [[maybe_unused]] const auto written = write(signals_.writeEnd(), &wakeUp, 1);
    thread_.join();
}

}  // namespace tovira
