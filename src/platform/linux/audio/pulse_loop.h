#pragma once

#include <pulse/mainloop.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovira {

// A thread that runs a sound-server main loop the way libpulse's threaded
// main loop does (its lock is held while events run, and released while the
// loop waits), but that, while it is quiet, wakes at most once a quiet time
// for what arrives: a server that hands over audio every few milliseconds is
// then served in a few larger helpings, which costs a recording far fewer
// wake-ups. Requests of other threads then wait up to that long to go out.
// A loop that is not quiet (no audio comes) answers at once: connecting and
// reading the server's lists take a dozen exchanges, and a quiet time each
// would keep a caller waiting for a good part of a second.
class PulseLoop {
public:
    // Not quiet until setQuiet(true).
    explicit PulseLoop(std::chrono::microseconds quietTime);
    // Stops the thread; called without the lock.
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    // Whether the loop runs; a loop that could not be made has no API.
    bool running() const { return thread_.joinable(); }
    pa_mainloop_api* api() const { return api_; }

    // Every use of the loop's objects from another thread holds the lock.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    // With the lock held: releases it until `signal`, then holds it again.
    // Not called on the loop's thread.
    void wait();
    // Wakes every waiter; called with the lock held.
    void signal() { changed_.notify_all(); }
    // Whether the loop waits a quiet time after each wake-up; called with
    // the lock held.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }

private:
    static int poll(pollfd* descriptors, unsigned long count, int timeout, void* user);
    void run();

    std::chrono::microseconds quietTime_;
    pa_mainloop* loop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point lastWake_{};
    // Read by the loop's thread while it waits without the lock.
    std::atomic<bool> quiet_ = false;
    bool quitting_ = false;
    std::thread thread_;
};

// Holds a loop's lock for a scope.
class PulseLoopLock {
public:
    explicit PulseLoopLock(PulseLoop& loop) : loop_(loop) { loop_.lock(); }
    ~PulseLoopLock() { loop_.unlock(); }
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

private:
    PulseLoop& loop_;
};

}  // namespace tovira
