#include "audio/recording_permissions.h"

#include <atomic>
#include <future>
#include <memory>
#include <optional>

namespace tovira {
namespace {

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

RecordingPermissions::Status otherAppsStatus(std::optional<int> preflight) {
    if (!preflight) return RecordingPermissions::Status::unknown;
    switch (*preflight) {
        case 0: return RecordingPermissions::Status::allowed;
        case 1: return RecordingPermissions::Status::denied;
        default: return RecordingPermissions::Status::notAsked;
    }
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

void RecordingPermissions::requestOtherApps() const {
    struct Answer {
        std::promise<void> promise;
        std::atomic<bool> given{false};
    };
    auto answer = std::make_shared<Answer>();
    std::future<void> answered = answer->promise.get_future();
    const bool asked = permissions_.requestAudioCapture([answer](bool) {
        if (!answer->given.exchange(true)) answer->promise.set_value();
    });
    if (asked) answered.wait();
}

void RecordingPermissions::openSettings(Kind kind) const { permissions_.openSettingsPane(settingsURL(kind)); }

std::string RecordingPermissions::settingsURL(Kind kind) {
    return std::string(settingsPaneURL) + (kind == Kind::microphone ? "Privacy_Microphone" : "Privacy_AudioCapture");
}

}  // namespace tovira
