/*
 * Spreads one cancellation to every copy of a token through shared state: a flag that work polls
 * and a list of handlers that the first cancel empties and runs.
 */
#include "base/cancel_token.h"

namespace tovira {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true)) return;
        handlers.swap(state_->handlers);
    }
    // Run after the lock is released, so a handler can use the token or cut a connection without
    // deadlocking.
    for (auto& [id, handler] : handlers) handler();
}

bool CancelToken::isCancelled() const { return state_->cancelled.load(); }

void CancelToken::check() const {
    if (isCancelled()) throw CancellationError();
}

Connection CancelToken::onCancel(std::function<void()> handler) const {
    std::uint64_t id;
    {
        std::lock_guard lock(state_->mutex);
        // Tested under the lock, so a handler is either listed before cancel swaps the list or run
        // below.
        if (!state_->cancelled) {
            id = state_->nextId++;
            state_->handlers.emplace_back(id, std::move(handler));
            std::weak_ptr<State> weak = state_;
            return Connection([weak, id] {
                if (auto state = weak.lock()) {
                    std::lock_guard lock(state->mutex);
                    std::erase_if(state->handlers, [id](const auto& entry) { return entry.first == id; });
                }
            });
        }
    }
    handler();
    return Connection();
}

}  // namespace tovira
