#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/permissions.h"

namespace tovira {

// Answers with the statuses set on it. A request is answered at once with
// `grants`, or, with `answersAtOnce` off, kept until `answer` is called, so
// that a test can answer it from another thread.
class FakePermissions final : public Permissions {
public:
    CaptureAuthorization microphoneAuthorization() override {
        std::lock_guard lock(mutex_);
        return microphone;
    }

    // Answered at once with `microphoneGrants`, which becomes the status, as
    // the system's prompt leaves it.
    bool requestMicrophone(std::function<void(bool granted)> completion) override {
        std::unique_lock lock(mutex_);
        ++microphoneRequests;
        const bool granted = microphoneGrants;
        microphone = granted ? CaptureAuthorization::authorized : CaptureAuthorization::denied;
        lock.unlock();
        completion(granted);
        return true;
    }

    std::optional<int> audioCapturePreflight() override {
        std::lock_guard lock(mutex_);
        return preflight;
    }

    bool requestAudioCapture(std::function<void(bool granted)> completion) override {
        std::unique_lock lock(mutex_);
        ++requests;
        if (!canRequest) return false;
        if (!answersAtOnce) {
            pending_.push_back(std::move(completion));
            return true;
        }
        const bool granted = grants;
        lock.unlock();
        completion(granted);
        return true;
    }

    void openSettingsPane(const std::string& url) override {
        std::lock_guard lock(mutex_);
        openedPanes.push_back(url);
    }

    // Answers the requests kept so far.
    void answer(bool granted) {
        std::vector<std::function<void(bool)>> pending;
        {
            std::lock_guard lock(mutex_);
            pending = std::exchange(pending_, {});
        }
        for (auto& completion : pending) completion(granted);
    }

    std::size_t pendingRequests() const {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

    // Set these before the code under test runs, or under no other thread.
    CaptureAuthorization microphone = CaptureAuthorization::authorized;
    std::optional<int> preflight = 0;  // none: the system has no such check
    bool canRequest = true;
    bool answersAtOnce = true;
    bool grants = true;
    bool microphoneGrants = true;

    int requests = 0;
    int microphoneRequests = 0;
    std::vector<std::string> openedPanes;

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void(bool)>> pending_;
};

}  // namespace tovira
