#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/cancel_token.h"
#include "base/main_queue.h"

namespace tovira {

// The outcome of background work: its value or the exception it ended with.
template <class T>
class TaskResult {
public:
    static TaskResult success(T value) { return TaskResult(std::move(value), nullptr); }
    static TaskResult failure(std::exception_ptr error) { return TaskResult(std::nullopt, std::move(error)); }

    bool succeeded() const { return !error_; }
    // The value; rethrows the work's exception when it failed.
    const T& value() const {
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }
    std::exception_ptr error() const { return error_; }
    bool wasCancelled() const { return isCancellation(error_); }

    static bool isCancellation(const std::exception_ptr& error) {
        if (!error) return false;
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    TaskResult(std::optional<T> value, std::exception_ptr error) : value_(std::move(value)), error_(std::move(error)) {}
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <>
class TaskResult<void> {
public:
    static TaskResult success() { return TaskResult(nullptr); }
    static TaskResult failure(std::exception_ptr error) { return TaskResult(std::move(error)); }

    bool succeeded() const { return !error_; }
    void value() const {
        if (error_) std::rethrow_exception(error_);
    }
    std::exception_ptr error() const { return error_; }
    bool wasCancelled() const { return TaskResult<int>::isCancellation(error_); }

private:
    explicit TaskResult(std::exception_ptr error) : error_(std::move(error)) {}
    std::exception_ptr error_;
};

// Background work on a thread of its own with cooperative cancellation; the
// result comes back to the main queue. The work must not wait on the main
// queue (`sync`): the owner may be waiting for the work in its destructor.
//
// Destroying the task cancels it, waits for the work to end, and drops a
// completion not yet delivered, so a completion never reaches a dead owner.
template <class T>
class Task {
public:
    using Work = std::function<T(const CancelToken&)>;
    using Completion = std::function<void(TaskResult<T>)>;

    Task() = default;
    Task(MainQueue& main, Work work, Completion completion = {}) : state_(std::make_shared<State>()) {
        auto state = state_;
        // The completion moves on to the main queue rather than being copied:
        // what it holds (often the task itself) must not outlive it here, or
        // the last reference could drop on this thread, which cannot wait for itself.
        state->thread = std::thread([state, &main, work = std::move(work), completion = std::move(completion)]() mutable {
            auto result = runWork(work, state->token);
            state->finished = true;
            if (!completion) return;
            main.async([state, completion = std::move(completion), result = std::move(result)]() mutable {
                if (state->owned) completion(std::move(result));
            });
        });
    }
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            end();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Task() { end(); }

    void cancel() const {
        if (state_) state_->token.cancel();
    }
    bool isCancelled() const { return state_ && state_->token.isCancelled(); }
    // Whether the work is still running (its completion may still be on its way).
    bool isRunning() const { return state_ && !state_->finished; }
    // Waits until the work has ended; its completion is then posted.
    void wait() {
        if (state_ && state_->thread.joinable()) state_->thread.join();
    }
    const CancelToken* token() const { return state_ ? &state_->token : nullptr; }

private:
    struct State {
        CancelToken token;
        std::atomic<bool> finished{false};
        std::atomic<bool> owned{true};
        std::thread thread;
    };

    static TaskResult<T> runWork(const Work& work, const CancelToken& token) {
        try {
            if constexpr (std::is_void_v<T>) {
                work(token);
                return TaskResult<T>::success();
            } else {
                return TaskResult<T>::success(work(token));
            }
        } catch (...) {
            return TaskResult<T>::failure(std::current_exception());
        }
    }

    void end() {
        if (!state_) return;
        state_->owned = false;
        state_->token.cancel();
        if (state_->thread.joinable()) {
            // Ended from its own work (its last owner let go there): the
            // thread is on its way out and cannot wait for itself.
            if (state_->thread.get_id() == std::this_thread::get_id()) {
                state_->thread.detach();
            } else {
                state_->thread.join();
            }
        }
        state_.reset();
    }

    std::shared_ptr<State> state_;
};

}  // namespace tovira
