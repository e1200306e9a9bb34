#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovira {

// The system's permissions for recording: the microphone permission (the
// capture-device authorization for audio) and the permission to capture the
// other applications' audio, with the settings panes where the user changes
// them.
class Permissions {
public:
    enum class CaptureAuthorization { notDetermined, restricted, denied, authorized };

    virtual ~Permissions() = default;

    virtual CaptureAuthorization microphoneAuthorization() = 0;

    // Asks the user for the microphone. False, and nothing called, when the
    // system has no such request; else `completion` runs once with the
    // answer, on any thread.
    virtual bool requestMicrophone(std::function<void(bool granted)> completion) = 0;

    // The audio-capture preflight: 0 granted, 1 denied, any other value not
    // determined. None when the system has no such check.
    virtual std::optional<int> audioCapturePreflight() = 0;

    // Asks the user for the audio-capture permission. False, and nothing
    // called, when the system has no such request; else `completion` runs
    // once with the answer, on any thread.
    virtual bool requestAudioCapture(std::function<void(bool granted)> completion) = 0;

    // Opens a settings pane by its URL; one that does not open is ignored.
    virtual void openSettingsPane(const std::string& url) = 0;
};

}  // namespace tovira
