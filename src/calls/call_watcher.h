#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/defaults.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "base/serial_queue.h"
#include "base/signal.h"
#include "base/task.h"
#include "calls/audio_process_monitor.h"
#include "calls/call_app_item.h"
#include "calls/call_detector.h"
#include "calls/call_recorder.h"
#include "calls/detected_call.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace tovira {

// What the rest of the application sees of the calls other applications
// hold: the call offered for recording, the newest live call, the recorded
// call whose application went quiet, the recorded call's application name on
// the recorder, and the per-application settings of call offers.
//
// It owns the call logic (the detector), runs the audio process monitor
// while offers are on, names applications and browser meeting sites, wakes
// itself at the detector's next deadline and follows the recorder. One
// long-lived object on the main thread, where every observed property
// changes; the only work elsewhere is reading a browser's window titles.
class CallWatcher {
public:
    using MakeMonitor = std::function<std::unique_ptr<AudioProcessMonitor>(AudioProcessMonitor::Changed)>;

    struct Services {
        CallRecorder& recorder;
        Defaults& defaults;
        const Workspace& workspace;
        const Accessibility& accessibility;
        MainQueue& main;
        // A new, not yet started monitor with this delivery, each time
        // watching starts.
        MakeMonitor makeMonitor;
        // The locale the settings list is sorted in (appLocale()).
        std::string locale;
        // Where the "calls" category writes.
        std::shared_ptr<LogSink> log;
        // Whether the settings are read and written and the monitor may
        // run; the application passes true.
        bool listens = true;
    };

    // The wake-up comes this long after the detector's deadline.
    static constexpr double tickSlack = 0.05;
    // The longest a read of a browser's window titles may take.
    static constexpr double windowTitleTimeout = 0.5;

    static constexpr const char* offersKey = "offersCallRecording";
    static constexpr const char* disabledAppsKey = "callOffersDisabledApps";
    static constexpr const char* seenAppsKey = "callAppsSeen";

    // The call applications the settings list offers when installed.
    static const std::vector<std::string>& knownCallApps();

    // Reads the settings and starts watching.
    explicit CallWatcher(Services services);
    ~CallWatcher();
    CallWatcher(const CallWatcher&) = delete;
    CallWatcher& operator=(const CallWatcher&) = delete;

    // Call offers are on; saved as "offersCallRecording".
    const Observable<bool>& isEnabled() const { return isEnabled_; }
    // Offers are held back (the onboarding window is open); detection goes on.
    const Observable<bool>& isPaused() const { return isPaused_; }
    // The app keys whose calls get no offer and are not tracked; every
    // change notifies, even one that leaves the set as it was.
    const Observable<std::set<std::string>>& disabledApps() const { return disabledApps_; }
    // App key to name of every call application seen.
    const Observable<std::map<std::string, std::string>>& seenApps() const { return seenApps_; }
    // The call offered for recording now.
    const Observable<std::optional<DetectedCall>>& offer() const { return offer_; }
    // The recorded call once its application went quiet.
    const Observable<std::optional<DetectedCall>>& ended() const { return ended_; }
    // The newest call whose application runs input and output now.
    const Observable<std::optional<DetectedCall>>& current() const { return current_; }

    // Switching offers off stops watching and forgets every call; switching
    // them on starts afresh, call ids from 1.
    void setEnabled(bool enabled);
    void setPaused(bool paused);
    // Switches offers for one application on or off, and takes the last
    // process list in again at once.
    void setOffers(bool enabled, const std::string& app);

    // The pill declines an offer or clears an ended call here, then calls
    // `scheduleTick`.
    CallDetector& detector() { return detector_; }
    const CallDetector& detector() const { return detector_; }
    // Publishes what changed and waits for the detector's next deadline.
    void scheduleTick();

    // The settings list: the known call applications that are installed and
    // every application seen, sorted by name as file managers sort.
    std::vector<CallAppItem> callApps() const;
    // The name shown for an application: the tables' name, a running
    // application's name, the installed application's name, else the last
    // piece of the identifier.
    std::string appNameForBundle(std::string_view bundleID) const;

private:
    void isEnabledChanged(bool old);
    void start();
    void refresh();
    void processesChanged(const std::vector<CallDetector::Process>& processes,
                          const std::vector<RunningApplication>& running, std::uint64_t watching);
    // The running applications of the last delivery with this identifier,
    // compared ignoring case.
    std::vector<RunningApplication> runningWith(std::string_view identifier) const;
    void handleCallEvents(const std::vector<CallDetector::Event>& events);
    void rememberSeenApp(const DetectedCall& call);
    void detectService(const DetectedCall& call);
    void serviceRead(std::uint64_t read, std::uint64_t watching, std::int64_t callID,
                     const TaskResult<std::optional<std::string>>& result);
    void recorderObserved();
    void recorderChanged();

    bool recorderBusy() const;
    double uptime() const;
    std::optional<DetectedCall> namedCall(const std::optional<CallDetector::Call>& call) const;
    // A function that runs `step` on this watcher while it exists.
    template <class F>
    auto whileAlive(F step) const;

    CallRecorder& recorder_;
    Defaults& defaults_;
    const Workspace& workspace_;
    const Accessibility& accessibility_;
    MainQueue& main_;
    MakeMonitor makeMonitor_;
    std::string locale_;
    const bool listens_;
    Logger log_;

    Observable<bool> isEnabled_{true};
    Observable<bool> isPaused_{false};
    Observable<std::set<std::string>> disabledApps_;
    Observable<std::map<std::string, std::string>> seenApps_;
    Observable<std::optional<DetectedCall>> offer_;
    Observable<std::optional<DetectedCall>> ended_;
    Observable<std::optional<DetectedCall>> current_;

    CallDetector detector_;
    std::map<std::int64_t, DetectedCall> named_;
    std::vector<CallDetector::Process> processes_;
    // The running applications as the last delivery found them: read with
    // the process list on the monitor's queue, since every read is a round
    // trip to the X server, which the main thread never waits for.
    std::vector<RunningApplication> running_;
    // Counts the starts of watching: a delivery or a title read of an
    // earlier watching, whose call ids began again since, is dropped.
    std::uint64_t watching_ = 0;
    std::unique_ptr<AudioProcessMonitor> monitor_;
    // Where a monitor of an earlier watching goes: its end waits for its
    // queue, which may be waiting for the sound server.
    SerialQueue retiring_{"Tovira.Calls.Retiring", QualityOfService::utility};
    TimerHandle tick_;
    bool recorderChangePending_ = false;

    // Cleared first in the destructor: queued work holds it weakly.
    std::shared_ptr<CallWatcher*> self_;
    Connection recordingObserver_;
    Connection startingObserver_;
    // The window-title reads under way, by their number; last, so that they
    // end before anything they report to goes.
    std::uint64_t lastRead_ = 0;
    std::map<std::uint64_t, Task<std::optional<std::string>>> titleReads_;
};

}  // namespace tovira
