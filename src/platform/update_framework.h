#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tovira {

// An update the feed offers: newer than the running build, its signature
// checked.
struct AvailableUpdate {
    std::string displayVersion;
    // Where the user gets it: Linux desktops install programs through their
    // package manager, so the updater never installs anything itself.
    std::string releasePageUrl;
};

// What the updater's user interface asks of the application, and tells it.
// Called on the main thread.
class UpdateUserDriverDelegate {
public:
    virtual ~UpdateUserDriverDelegate() = default;
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    // Whether the updater shows an update found by a scheduled check itself.
    virtual bool standardUserDriverShouldHandleShowingScheduledUpdate(const AvailableUpdate& update,
                                                                      bool immediateFocus) = 0;
    virtual void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate,
                                                           const AvailableUpdate& update) = 0;
    virtual void standardUserDriverDidReceiveUserAttention(const AvailableUpdate& update) = 0;
    virtual void standardUserDriverWillFinishUpdateSession() = 0;
};

// A started updater: runs its scheduled checks by itself until destroyed.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    // A user-initiated check: whatever it finds is shown at once.
    virtual void checkForUpdates() = 0;
};

// What the updater shows the user, on the main thread.
struct UpdateAlerts {
    // An update (an alert that offers its release page).
    std::function<void(const AvailableUpdate&)> update;
    // A check the user started found nothing newer than the running build,
    // whose version it names.
    std::function<void(const std::string& currentVersion)> upToDate;
    // A check the user started could not tell; what went wrong is logged.
    std::function<void()> failed;
};

// The updater of a build that names an update feed; a build without one has
// none, and offers no check.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    virtual std::unique_ptr<UpdaterController> start(UpdateUserDriverDelegate& delegate, UpdateAlerts alerts) = 0;
};

}  // namespace tovira
