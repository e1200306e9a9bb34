#pragma once

#include <utility>

#include "base/signal.h"

namespace tovira {

// An observed property whose every assignment notifies, equal or not: for
// values that stand for a stream of readings (a level meter), where each
// reading is news even when it repeats the last one.
template <class T>
class Published {
public:
    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T value) {
        value_ = std::move(value);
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
