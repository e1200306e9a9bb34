#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace tovira {

// Window titles set by the test, read from any thread; counts the reads. A
// test may hold the reads back, to see what happens while one is under way.
class FakeAccessibility final : public Accessibility {
public:
    bool isTrusted() const override {
        if (onTrustCheck) onTrustCheck();
        std::lock_guard lock(mutex_);
        return trusted_;
    }

    // Called at every trust check, which the real layer asks the X server; from any thread.
    std::function<void()> onTrustCheck;

    std::vector<std::string> windowTitles(std::int32_t pid, double timeout) const override {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !held_; });
        reads_.push_back(pid);
        lastTimeout_ = timeout;
        const auto found = titles_.find(pid);
        return found == titles_.end() ? std::vector<std::string>{} : found->second;
    }

    std::optional<FocusedElement> focusedElement(double timeout) const override {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !held_; });
        lastTimeout_ = timeout;
        ++focusReads_;
        return focused_;
    }
    void setFocused(std::optional<FocusedElement> focused) {
        std::lock_guard lock(mutex_);
        focused_ = std::move(focused);
    }
    int focusReads() const {
        std::lock_guard lock(mutex_);
        return focusReads_;
    }

    void setTrusted(bool trusted) {
        std::lock_guard lock(mutex_);
        trusted_ = trusted;
    }
    void setTitles(std::int32_t pid, std::vector<std::string> titles) {
        std::lock_guard lock(mutex_);
        titles_[pid] = std::move(titles);
    }
    // Reads wait until released; release before the reader is waited for.
    void holdReads() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void releaseReads() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // The process ids whose titles were read, in the order read.
    std::vector<std::int32_t> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    double lastTimeout() const {
        std::lock_guard lock(mutex_);
        return lastTimeout_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool held_ = false;
    bool trusted_ = true;
    std::map<std::int32_t, std::vector<std::string>> titles_;
    mutable std::vector<std::int32_t> reads_;
    mutable double lastTimeout_ = 0;
    std::optional<FocusedElement> focused_;
    mutable int focusReads_ = 0;
};

}  // namespace tovira
