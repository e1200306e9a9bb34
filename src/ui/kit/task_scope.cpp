/*
 * Runs delayed callbacks for a task and ends them together on cancellation. Copies of a scope
 * share one state, which holds the pending sleeps, the cancel handlers and the token. A sleep is
 * stored with a deadline and armed with short timers until the deadline passes or `cancel` takes
 * it.
 */
#include "ui/kit/task_scope.h"

#include <algorithm>

namespace tovira::kit {

namespace {
// The main queue's timers run on uptime, which stops while the machine
// sleeps; a sleep on the continuous clock wakes at least this often to see
// whether its time has come.
constexpr double longestNap = 1.0;
}  // namespace

struct TaskScope::Sleep {
    double deadline = 0;
    std::function<void()> then;
    std::function<void()> cancelled;
    TimerHandle timer;
    bool done = false;
};

struct TaskScope::State {
    explicit State(MainQueue& queue) : queue(queue) {}
    MainQueue& queue;
    CancelToken token;
    bool cancelled = false;
    std::vector<std::shared_ptr<Sleep>> sleeps;
    std::vector<std::function<void()>> cancelHandlers;
};

TaskScope::TaskScope(MainQueue& queue) : state_(std::make_shared<State>(queue)) {}

void TaskScope::sleep(double seconds, std::function<void()> then, std::function<void()> cancelled) const {
    if (state_->cancelled) {
        if (cancelled) cancelled();
        return;
    }
    auto entry = std::make_shared<Sleep>();
    entry->deadline = state_->queue.clock().continuous() + std::max(0.0, seconds);
    entry->then = std::move(then);
    entry->cancelled = std::move(cancelled);
    state_->sleeps.push_back(entry);
    arm(state_, entry);
}

void TaskScope::arm(const std::shared_ptr<State>& state, const std::shared_ptr<Sleep>& entry) {
    const double remaining = entry->deadline - state->queue.clock().continuous();
    std::weak_ptr<State> weakState = state;
    std::weak_ptr<Sleep> weakSleep = entry;
    entry->timer = state->queue.after(std::clamp(remaining, 0.0, longestNap), [weakState, weakSleep] {
        auto state = weakState.lock();
        auto sleep = weakSleep.lock();
        if (!state || !sleep || sleep->done) return;
        // The small tolerance lets a timer that fires a rounding error early count as due.
        if (state->queue.clock().continuous() + 1e-9 < sleep->deadline) {
            arm(state, sleep);
            return;
        }
        // The entry is marked and removed before `then` runs, so a `cancel` from inside it can't
        // also call `cancelled` for this sleep.
        sleep->done = true;
        std::erase(state->sleeps, sleep);
        if (sleep->then) sleep->then();
    });
}

void TaskScope::onCancel(std::function<void()> handler) const {
    if (state_->cancelled) {
        handler();
        return;
    }
    state_->cancelHandlers.push_back(std::move(handler));
}

void TaskScope::cancel() const {
    if (state_->cancelled) return;
    // Set before any callback runs, so a sleep or handler added by one is answered at once. Both
    // lists are moved out first, which keeps the loops valid whatever the callbacks do.
    state_->cancelled = true;
    state_->token.cancel();
    auto sleeps = std::move(state_->sleeps);
    for (auto& sleep : sleeps) {
        sleep->done = true;
        sleep->timer.cancel();
        if (sleep->cancelled) sleep->cancelled();
    }
    auto handlers = std::move(state_->cancelHandlers);
    for (auto& handler : handlers) handler();
}

bool TaskScope::isCancelled() const { return state_->cancelled; }

const CancelToken& TaskScope::token() const { return state_->token; }

MainQueue& TaskScope::queue() const { return state_->queue; }

}  // namespace tovira::kit
