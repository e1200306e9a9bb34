#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/signal.h"

namespace tovira {

// Thrown at the check points of cancellable work once it has been cancelled.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("cancelled") {}
};

// Cooperative cancellation, shared between the owner of some work and the work
// itself. Copies share one state. Thread-safe.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError once cancelled.
    void check() const;
    // `handler` runs once, on the cancelling thread, when the token is
    // cancelled (at once when it already is). Cutting the connection unregisters it.
    [[nodiscard]] Connection onCancel(std::function<void()> handler) const;

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::uint64_t nextId = 0;
        std::vector<std::pair<std::uint64_t, std::function<void()>>> handlers;
    };
    std::shared_ptr<State> state_;
};

}  // namespace tovira
