#pragma once

#include <utility>

#include "base/signal.h"

namespace tovira {

// An observed property of a main-thread model object. Observers hear of a change
// only when the new value differs from the old one; an equal assignment is
// stored silently (so a text replaced by the same text notifies nobody).
template <class T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Returns whether the value changed.
    bool set(T value) {
        const bool changed = !(value == value_);
        value_ = std::move(value);
        if (changed) changed_.emit(value_);
        return changed;
    }

    // Assigns and tells the observers even when the value is equal: for
    // values that stand for a stream of readings (a level meter), where each
    // reading is news even when it repeats the last one.
    void publish(T value) {
        value_ = std::move(value);
        changed_.emit(value_);
    }

    // Changes the value in place and tells the observers, without the copy
    // and the comparison `set` makes: for large values (a list of records)
    // whose caller knows it changed them.
    template <class Change>
    void modify(Change&& change) {
        std::forward<Change>(change)(value_);
        changed_.emit(value_);
    }

    [[nodiscard]] Connection observe(typename Signal<T>::Slot observer) const {
        return changed_.connect(std::move(observer));
    }

private:
    T value_{};
    mutable Signal<T> changed_;
};

}  // namespace tovira
