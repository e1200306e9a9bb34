#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/cancel_token.h"
#include "base/main_queue.h"

namespace tovira::kit {

// The run of a view's task (`View::task`), on the main queue. It ends when
// the view goes or the task's value changes: its pending sleeps and timers are
// cancelled and its token is cancelled, so background work started for it
// (a base Task given `token()`) stops at its next check.
class TaskScope {
public:
    explicit TaskScope(MainQueue& queue);

    // Waits `seconds` on the continuous clock (which counts across system
    // sleep) and then runs `then`; when the run ends first, `cancelled` runs
    // instead, at once.
    void sleep(double seconds, std::function<void()> then, std::function<void()> cancelled = {}) const;
    void onCancel(std::function<void()> handler) const;
    void cancel() const;
    bool isCancelled() const;
    const CancelToken& token() const;
    MainQueue& queue() const;

private:
    struct Sleep;
    struct State;
    static void arm(const std::shared_ptr<State>& state, const std::shared_ptr<Sleep>& sleep);

    std::shared_ptr<State> state_;
};

}  // namespace tovira::kit
