#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ui/kit/animation.h"

namespace tovira::kit {

// A two-way connection to a value that lives elsewhere (a view's state, a
// model object's property): controls read it and write the user's changes
// back through it.
template <class T>
class Binding {
public:
    Binding(std::function<T()> get, std::function<void(const T&)> set) : get_(std::move(get)), set_(std::move(set)) {}

    // A binding that always reads `value` and ignores writes.
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](const T&) {});
    }

    T get() const { return get_(); }
    void set(const T& value) const { set_(value); }

private:
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};

namespace detail {

// The storage of one view state value; `changed` asks the tree for a new
// build, in the given animation.
struct StateSlotBase {
    virtual ~StateSlotBase() = default;
    std::function<void(const std::optional<Animation>&)> changed;
};

template <class T>
struct StateSlot final : StateSlotBase {
    explicit StateSlot(T initial) : value(std::move(initial)) {}
    T value;
};

}  // namespace detail

// A value a view keeps between builds, by the view's place and identity in
// the tree. Copies of a State are handles on one value; a handle kept in a
// closure writes to nothing once the view that owned the value is gone.
template <class T>
class State {
public:
    explicit State(std::weak_ptr<detail::StateSlot<T>> slot, T current)
        : slot_(std::move(slot)), current_(std::move(current)) {}

    // The value as it was when the view was built.
    const T& get() const { return current_; }
    const T& operator*() const { return current_; }
    const T* operator->() const { return &current_; }
    // The value as it is now, changed since the build or not.
    T latest() const {
        auto slot = slot_.lock();
        return slot ? slot->value : current_;
    }

    // Stores a new value; the tree is built again when it differs, and the
    // values that change with it are animated when `animation` is given.
    void set(T value, std::optional<Animation> animation = std::nullopt) const {
        auto slot = slot_.lock();
        if (!slot) return;
        if constexpr (requires(const T& a, const T& b) { a == b; }) {
            if (slot->value == value) return;
        }
        slot->value = std::move(value);
        if (slot->changed) slot->changed(animation);
    }

    Binding<T> binding() const {
        auto weak = slot_;
        auto fallback = current_;
        return Binding<T>(
            [weak, fallback] {
                auto slot = weak.lock();
                return slot ? slot->value : fallback;
            },
            [self = *this](const T& value) { self.set(value); });
    }

private:
    std::weak_ptr<detail::StateSlot<T>> slot_;
    T current_;
};

}  // namespace tovira::kit
