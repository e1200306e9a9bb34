/*
 * Runs a PulseAudio main loop on its own thread, with one mutex held while events run. run() holds
 * it around each iteration, and poll(), which libpulse calls instead of the system's, gives it up
 * while the loop sleeps, so other threads get their turn there. The destructor ends the thread
 * before it frees the loop.
 */
#include "platform/linux/audio/pulse_loop.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>

namespace tovira {

PulseLoop::PulseLoop(std::chrono::microseconds quietTime) : quietTime_(quietTime) {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return;
    api_ = pa_mainloop_get_api(loop_);
    pa_mainloop_set_poll_func(loop_, poll, this);
    thread_ = std::thread([this] { run(); });
}

PulseLoop::~PulseLoop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quitting_ = true;
            pa_mainloop_quit(loop_, 0);
        }
        thread_.join();
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
}

void PulseLoop::wait() {
    std::unique_lock lock(mutex_, std::adopt_lock);
    // Waits once and checks nothing; a wake-up may be spurious, so the caller tests its own
    // condition again.
    changed_.wait(lock);
    lock.release();
}

void PulseLoop::run() {
    pthread_setname_np(pthread_self(), "Tovira.Pulse");
    std::lock_guard lock(mutex_);
    while (!quitting_) pa_mainloop_iterate(loop_, 1, nullptr);
}

int PulseLoop::poll(pollfd* descriptors, unsigned long count, int timeout, void* user) {
    using namespace std::chrono;
    auto& loop = *static_cast<PulseLoop*>(user);
    loop.mutex_.unlock();
    // Right after a wake-up, what arrives is left to gather for a while;
    // requests made meanwhile go out once the while is over.
    const auto now = steady_clock::now();
    const auto quietUntil = loop.lastWake_ + loop.quietTime_;
    if (timeout != 0 && loop.quiet_ && now < quietUntil) {
        steady_clock::duration rest = quietUntil - now;
        // With a quiet time of 20 ms and a wake-up 5 ms ago the sleep is 15 ms; a timeout of 10 ms
        // cuts it to 10 and leaves 0 for the poll.
        if (timeout > 0) rest = std::min<steady_clock::duration>(rest, milliseconds(timeout));
        std::this_thread::sleep_for(rest);
        if (timeout > 0) timeout = std::max(0, timeout - static_cast<int>(duration_cast<milliseconds>(rest).count()));
    }
    const int ready = ::poll(descriptors, count, timeout);
    loop.lastWake_ = steady_clock::now();
    loop.mutex_.lock();
    return ready;
}

}  // namespace tovira
