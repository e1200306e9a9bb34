/*
 * Blocks the ending signals in the calling thread, then has a second thread take the first one to
 * arrive and pass the ending to the main queue.
 */
#include "app/desktop/ending_signals.h"

#include <pthread.h>

namespace tovira {

EndingSignals::EndingSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);  // our own wake-up at shutdown
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

SignalWatcher::SignalWatcher(const EndingSignals& signals, MainQueue& queue, std::function<void()> end)
    : signals_(signals) {
    thread_ = std::thread([this, &queue, end = std::move(end)] {
        int received = 0;
        sigwait(&signals_.set(), &received);
        if (received != SIGUSR1) queue.async(end);
    });
}

SignalWatcher::~SignalWatcher() {
    // Wakes a sigwait that is still waiting; without it join would block.
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
}

}  // namespace tovira
