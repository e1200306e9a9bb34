#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/log.h"
#include "platform/permissions.h"

namespace tovira {

// A Linux desktop asks no consent of an application for the microphone or
// for the other applications' audio: both read as allowed, and a request is
// answered at once. The settings panes of both are the desktop's sound
// settings, started when one is installed.
class DesktopPermissions final : public Permissions {
public:
    // The privacy panes that open the sound settings.
    static constexpr const char* microphonePaneURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
    static constexpr const char* audioCapturePaneURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture";

    // PATH says where programs are; XDG_CURRENT_DESKTOP which desktop's own
    // settings come first.
    DesktopPermissions(Environment environment, Logger logger);

    CaptureAuthorization microphoneAuthorization() override { return CaptureAuthorization::authorized; }
    bool requestMicrophone(std::function<void(bool granted)> completion) override;
    std::optional<int> audioCapturePreflight() override { return 0; }
    bool requestAudioCapture(std::function<void(bool granted)> completion) override;
    // Starts the sound settings for either pane; any other URL is ignored.
    void openSettingsPane(const std::string& url) override;

    // The sound settings program of this desktop and its arguments (the
    // first being the program's path), or none when none is installed.
    std::optional<std::vector<std::string>> soundSettingsCommand() const;

private:
    Environment environment_;
    Logger logger_;
};

}  // namespace tovira
