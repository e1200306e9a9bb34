#pragma once

#include <string>

#include "base/observable.h"
#include "base/signal.h"
#include "platform/permissions.h"

namespace tovira {

// The two permissions a recording needs, the microphone and the capture of
// the other applications' audio, as one observed record for the whole
// application. Refreshed at creation and whenever the application becomes
// active (the user may have changed them in the settings meanwhile). Used on
// the main thread, but for `requestOtherApps`.
class RecordingPermissions {
public:
    enum class Status {
        notAsked,
        allowed,
        denied,
        unknown,  // the system cannot tell
    };
    // Which permission an action, a row or a settings pane is about.
    enum class Kind { microphone, otherApps };

    // The privacy panes of the settings, followed by the pane's anchor.
    static constexpr const char* settingsPaneURL = "x-apple.systempreferences:com.apple.preference.security?";

    // `becameActive` is emitted on the main thread whenever the application
    // becomes active; the subscription ends with the object.
    RecordingPermissions(Permissions& permissions, Signal<>& becameActive);
    RecordingPermissions(const RecordingPermissions&) = delete;
    RecordingPermissions& operator=(const RecordingPermissions&) = delete;

    const Observable<Status>& microphone() const { return microphone_; }
    const Observable<Status>& otherApps() const { return otherApps_; }

    // Reads both permissions and stores what changed.
    void refresh();
    // Stores a status a caller learned from its own request.
    void setMicrophone(Status status) { microphone_.set(status); }
    void setOtherApps(Status status) { otherApps_.set(status); }

    // Ask the system for the microphone, or for the other applications'
    // audio, and return when it has answered, at once when it cannot ask.
    // They block meanwhile, so they are called off the main thread; they do
    // not refresh, callers do.
    void requestMicrophone() const;
    void requestOtherApps() const;

    // Opens the settings pane of that permission.
    void openSettings(Kind kind) const;
    static std::string settingsURL(Kind kind);

private:
    Permissions& permissions_;
    Observable<Status> microphone_{Status::unknown};
    Observable<Status> otherApps_{Status::unknown};
    Connection becameActive_;
};

}  // namespace tovira
