#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tovira {

// A subscription to a Signal (or anything else that can be cut). Cutting it on
// destruction is what lets an owner's destructor end every callback into it.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            disconnect_ = std::exchange(other.disconnect_, nullptr);
        }
        return *this;
    }
    ~Connection() { disconnect(); }

    void disconnect() {
        if (auto cut = std::exchange(disconnect_, nullptr)) cut();
    }
    bool connected() const { return static_cast<bool>(disconnect_); }

private:
    std::function<void()> disconnect_;
};

// Main-thread signal. Slots may connect or disconnect (themselves or others)
// while the signal is being emitted; a slot cut during an emission is not called
// after the cut, and a slot added during one is first called by the next.
template <class... Args>
class Signal {
public:
    using Slot = std::function<void(const Args&...)>;

    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(Slot slot) {
        auto entry = std::make_shared<Entry>(Entry{std::move(slot), true});
        state_->entries.push_back(entry);
        std::weak_ptr<State> weakState = state_;
        std::weak_ptr<Entry> weakEntry = entry;
        return Connection([weakState, weakEntry] {
            auto entryAlive = weakEntry.lock();
            if (!entryAlive) return;
            entryAlive->alive = false;
            if (auto state = weakState.lock()) {
                std::erase_if(state->entries, [&](const auto& e) { return e == entryAlive; });
            }
        });
    }

    void emit(const Args&... args) const {
        auto snapshot = state_->entries;
        for (const auto& entry : snapshot) {
            if (entry->alive) entry->slot(args...);
        }
    }

    std::size_t slotCount() const { return state_->entries.size(); }

private:
    struct Entry {
        Slot slot;
        bool alive;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_;
};

}  // namespace tovira
