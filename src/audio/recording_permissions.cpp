/*
 * Turns the system's raw permission answers into two observed statuses, and its callback-style
 * requests into blocking calls. refresh carries answers from the system into the statuses; it runs
 * once at construction and again on each becameActive signal. The request methods leave both
 * statuses untouched, so a caller follows them with refresh to see the outcome.
 */
#include "audio/recording_permissions.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace tovira {
namespace {

// A restricted microphone counts as denied. An authorization outside the four named values falls
// past the switch and becomes unknown.
RecordingPermissions::Status microphoneStatus(Permissions::CaptureAuthorization authorization) {
    using Authorization = Permissions::CaptureAuthorization;
    switch (authorization) {
        case Authorization::authorized: return RecordingPermissions::Status::allowed;
        case Authorization::notDetermined: return RecordingPermissions::Status::notAsked;
        case Authorization::restricted:
        case Authorization::denied: return RecordingPermissions::Status::denied;
    }
    return RecordingPermissions::Status::unknown;
}

// Only 0 and 1 are definite answers. Any other code, such as 2 or -1, reads as notAsked, while an
// absent preflight is unknown.
RecordingPermissions::Status otherAppsStatus(std::optional<int> preflight) {
    if (!preflight) return RecordingPermissions::Status::unknown;
    switch (*preflight) {
        case 0: return RecordingPermissions::Status::allowed;
        case 1: return RecordingPermissions::Status::denied;
        default: return RecordingPermissions::Status::notAsked;
    }
}

// Makes a request of the system and waits for its answer, which is not used:
// the statuses are read afresh afterwards. `request` returns whether it asked.
void waitForAnswer(const std::function<bool(std::function<void(bool)>)>& request) {
    // Shared with the callback, so a second call that arrives after waitForAnswer has returned
    // still finds a live promise. The flag lets only the first call set it, as setting a promise
    // twice throws.
    struct Answer {
        std::promise<void> promise;
        std::atomic<bool> given{false};
    };
    auto answer = std::make_shared<Answer>();
    std::future<void> answered = answer->promise.get_future();
    const bool asked = request([answer](bool) {
        if (!answer->given.exchange(true)) answer->promise.set_value();
    });
    // When nothing was asked no answer is due, and waiting would block for good.
    if (asked) answered.wait();
}

}  // namespace

RecordingPermissions::RecordingPermissions(Permissions& permissions, Signal<>& becameActive)
    : permissions_(permissions) {
    refresh();
    becameActive_ = becameActive.connect([this] { refresh(); });
}

void RecordingPermissions::refresh() {
    microphone_.set(microphoneStatus(permissions_.microphoneAuthorization()));
    otherApps_.set(otherAppsStatus(permissions_.audioCapturePreflight()));
}

void RecordingPermissions::requestMicrophone() const {
    waitForAnswer([this](auto completion) { return permissions_.requestMicrophone(std::move(completion)); });
}

void RecordingPermissions::requestOtherApps() const {
    waitForAnswer([this](auto completion) { return permissions_.requestAudioCapture(std::move(completion)); });
}

void RecordingPermissions::openSettings(Kind kind) const { permissions_.openSettingsPane(settingsURL(kind)); }

std::string RecordingPermissions::settingsURL(Kind kind) {
    return std::string(settingsPaneURL) + (kind == Kind::microphone ? "Privacy_Microphone" : "Privacy_AudioCapture");
}

}  // namespace tovira
