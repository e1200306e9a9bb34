/*
 * Runs posted closures and timers on one main thread while other threads may add to them.
 * `TimerQueue` holds both under one mutex and calls the closures with no lock held, so work may
 * post, schedule or cancel in turn. A timer's state is shared by the queue and its `TimerHandle`:
 * cancelling only marks that state, and the queue drops the entry once it reaches the front.
 * `RunLoopMainQueue` sleeps until the next due time, while `ManualMainQueue` steps its clock
 * through the due times instead.
 */
#include "base/main_queue.h"

#include <chrono>
#include <cmath>

namespace tovira {
namespace {

// Zero and negative times become 0, so a past delay means due now; 0.25 gives 250,000,000.
std::int64_t toNanos(double seconds) { return seconds <= 0 ? 0 : std::llround(seconds * 1e9); }

}  // namespace

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    // Without this test a self-move would cancel the handle's own timer.
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void TimerHandle::cancel() {
    if (!state_) return;
    // Declared outside the locked block so that the closure is destroyed after the mutex is
    // released; its captures may run destructors that lock the same state.
    std::function<void()> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        dropped = std::move(state_->work);
    }
    state_.reset();
}

bool TimerHandle::isActive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    // `fired` is set only for one-shot timers and before their work runs, so such a timer is
    // already inactive inside its own closure.
    return !state_->cancelled && !state_->fired;
}

namespace detail {

void TimerQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    // `woken_` is not needed here, because the wait condition looks at `posted_` itself.
    changed_.notify_all();
}

TimerHandle TimerQueue::schedule(std::uint64_t due, std::int64_t intervalNanos, std::function<void()> work) {
    auto state = std::make_shared<TimerState>();
    state->work = std::move(work);
    state->intervalNanos = intervalNanos;
    {
        std::lock_guard lock(mutex_);
        // The sequence number makes keys unique and runs timers with equal due times in the order
        // they were added.
        timers_.emplace(std::make_pair(due, sequence_++), state);
        woken_ = true;  // a waiting loop must recompute its deadline
    }
    changed_.notify_all();
    return TimerHandle(state);
}

bool TimerQueue::runPosted() {
    bool ran = false;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return ran;
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
        ran = true;
    }
}

bool TimerQueue::runOneDueTimer(std::uint64_t now) {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        for (;;) {
            auto first = timers_.begin();
            if (first == timers_.end() || first->first.first > now) return false;
            // The key is copied because the erase below destroys it.
            auto [due, order] = first->first;
            auto state = first->second;
            timers_.erase(first);
            // Lock order is the queue's mutex, then the state's; `nextDue` does the same, and
            // `cancel` takes only the state's.
            std::lock_guard stateLock(state->mutex);
            if (state->cancelled) continue;
            if (state->intervalNanos > 0) {
                // Keep the timer's own schedule; when it fell behind, skip the
                // missed beats instead of firing them in a burst.
                auto interval = static_cast<std::uint64_t>(state->intervalNanos);
                std::uint64_t next = due + interval;
                // With due 100, interval 30 and now 175, `next` starts at 130 and becomes 175 - 15
                // + 30 = 190, still a multiple of 30 after 100.
                if (next <= now) next = now - (now - due) % interval + interval;
                timers_.emplace(std::make_pair(next, sequence_++), state);
            } else {
                state->fired = true;
            }
            // Copied, not moved: a repeating timer needs it again, and a closure that cancels its
            // own timer goes on running from this copy.
            work = state->work;
            (void)order;
            break;
        }
    }
    if (work) work();
    return true;
}

std::optional<std::uint64_t> TimerQueue::nextDue() {
    std::lock_guard lock(mutex_);
    while (!timers_.empty()) {
        auto first = timers_.begin();
        bool cancelled;
        {
            std::lock_guard stateLock(first->second->mutex);
            cancelled = first->second->cancelled;
        }
        if (!cancelled) return first->first.first;
        // Cancelled timers are discarded here so that the loop does not wake up for them.
        timers_.erase(first);
    }
    return std::nullopt;
}

bool TimerQueue::hasPosted() {
    std::lock_guard lock(mutex_);
    return !posted_.empty();
}

void TimerQueue::waitUntil(std::optional<std::uint64_t> deadline, const std::function<std::uint64_t()>& now) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return woken_ || !posted_.empty(); };
    if (!deadline) {
        changed_.wait(lock, ready);
    } else {
        // `now` is called with the mutex held, so it must not call back into this queue.
        std::uint64_t current = now();
        if (*deadline > current) {
            changed_.wait_for(lock, std::chrono::nanoseconds(*deadline - current), ready);
        }
    }
    // The flag outlives a `wake` or `schedule` that comes before the wait, which then returns at
    // once; clearing it here lets the next wait block.
    woken_ = false;
}

void TimerQueue::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

}  // namespace detail

namespace detail {

TimerQueueMainQueue::TimerQueueMainQueue(const Clock& clock) : clock_(clock), mainThread_(std::this_thread::get_id()) {}

void TimerQueueMainQueue::async(std::function<void()> work) { queue_.post(std::move(work)); }

TimerHandle TimerQueueMainQueue::after(double delay, std::function<void()> work, double) {
    return queue_.schedule(clock_.hostTime() + toNanos(delay), 0, std::move(work));
}

TimerHandle TimerQueueMainQueue::every(double interval, std::function<void()> work, double) {
    // At least 1 ns, because `schedule` takes an interval of 0 as a one-shot timer.
    auto nanos = std::max<std::int64_t>(toNanos(interval), 1);
    return queue_.schedule(clock_.hostTime() + nanos, nanos, std::move(work));
}

bool TimerQueueMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

}  // namespace detail

void RunLoopMainQueue::run() {
    // The thread that calls `run` becomes the main one, replacing the thread that constructed the
    // queue.
    mainThread_ = std::this_thread::get_id();
    auto now = [this] { return clock_.hostTime(); };
    while (!quitting_) {
        // Posted work goes first and is served again after each timer, so what a timer posts runs
        // before the next timer.
        queue_.runPosted();
        while (!quitting_ && queue_.runOneDueTimer(now())) queue_.runPosted();
        if (quitting_) break;
        queue_.waitUntil(queue_.nextDue(), now);
    }
    // Reset so that `run` can be called again; a `quit` made before `run` is used up by that call,
    // which returns without running anything.
    quitting_ = false;
}

void RunLoopMainQueue::quit() {
    // Set before the wake-up, so the woken loop sees it.
    quitting_ = true;
    queue_.wake();
}

void ManualMainQueue::drain() {
    for (;;) {
        bool ran = queue_.runPosted();
        // The call stands left of `||`, since otherwise a true `ran` would skip the timer.
        ran = queue_.runOneDueTimer(manualClock_.hostTime()) || ran;
        if (!ran) return;
    }
}

void ManualMainQueue::advance(double seconds) {
    const std::uint64_t target = manualClock_.hostTime() + static_cast<std::uint64_t>(toNanos(seconds));
    auto moveClockTo = [this](std::uint64_t time) {
        // Work may have moved the clock further itself, and it must not be turned back.
        if (time > manualClock_.hostTime()) {
            manualClock_.advanceNanos(static_cast<std::int64_t>(time - manualClock_.hostTime()));
        }
    };
    drain();
    for (;;) {
        // Asked anew each round, so timers scheduled on the way fire too: a 1 s repeating timer
        // under `advance(2.5)` fires at 1 and 2, and the clock ends at 2.5.
        auto due = queue_.nextDue();
        if (!due || *due > target) break;
        moveClockTo(*due);
        drain();
    }
    moveClockTo(target);
    drain();
}

bool ManualMainQueue::waitForPosted(double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(toNanos(timeoutSeconds));
    while (!queue_.hasPosted()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        auto steadyNow = [] {
            return static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
        };
        // Waits in slices of at most 10 ms of real time, as the manual clock stands still; a
        // scheduled timer also ends a slice, hence the loop around `hasPosted`.
        queue_.waitUntil(steadyNow() + 10'000'000, steadyNow);
    }
    drain();
    return true;
}

}  // namespace tovira
