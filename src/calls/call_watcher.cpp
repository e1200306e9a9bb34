/*
 * Turns snapshots of which processes use sound into named calls, and publishes the offered, ended
 * and current one. A snapshot arrives on the monitor's queue, is paired there with the running
 * applications and passes to the main thread, where the detector makes events of it. Those events,
 * like those from the timer, a pause, a changed setting or the recorder, go through
 * handleCallEvents, which names new calls, publishes the state and sets the next timer. The names
 * live in named_, keyed by call id, because the detector knows calls only by id and app key. A
 * browser's meeting site is read in the background and added to that entry later.
 */
#include "calls/call_watcher.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "calls/call_app_tables.h"

namespace tovira {

namespace {

// What the recorder's field of the recorded call shows: a browser call is
// shown by its meeting site, or by the browser until one is found; a
// web-engine process whose browser is unknown shows nothing until then.
std::optional<std::string> callAppName(const DetectedCall& call) {
    if (!call.isBrowser) return call.appName;
    if (call.service) return call.service;
    if (call.app == webKitFallbackKey) return std::nullopt;
    return call.appName;
}

// Cuts out ".app" wherever it stands, so "Meet.app" gives "Meet". Each round shortens the name and
// searches on from the cut, so the loop ends. A name that is nothing but ".app" comes back empty,
// which appNameForBundle tests for.
std::string withoutAppSuffix(std::string name) {
    for (std::size_t found = name.find(".app"); found != std::string::npos; found = name.find(".app", found)) {
        name.erase(found, 4);
    }
    return name;
}

}  // namespace

const std::vector<std::string>& CallWatcher::knownCallApps() {
    static const std::vector<std::string> apps = {
        "us.zoom.xos",         "com.microsoft.teams2",     "com.microsoft.teams",
        "com.apple.FaceTime",  "com.tinyspeck.slackmacgap", "ru.keepcoder.Telegram",
        "org.telegram.desktop", "com.viber.osx",           "net.whatsapp.WhatsApp",
        "desktop.WhatsApp",    "org.whispersystems.signal-desktop", "com.hnc.Discord",
        "Cisco-Systems.Spark", "com.webex.meetingmanager", "com.skype.skype",
    };
    return apps;
}

// The closure holds a weak pointer to a small cell containing the watcher's address. Locking it
// keeps the cell alive, not the watcher, so the closure has to run on the thread that destroys the
// watcher. Once the watcher is gone the call does nothing. std::invoke lets `step` be a member
// function or a lambda that takes the watcher first.
template <class F>
auto CallWatcher::whileAlive(F step) const {
    return [weak = std::weak_ptr<CallWatcher*>(self_), step = std::move(step)](auto&&... arguments) {
        if (const auto self = weak.lock()) std::invoke(step, **self, std::forward<decltype(arguments)>(arguments)...);
    };
}

// Members are built in the order the header declares them, whatever the order here: detector_ asks
// workspace_ for its arguments, so workspace_ has to stay declared before it.
CallWatcher::CallWatcher(Services services)
    : recorder_(services.recorder),
      defaults_(services.defaults),
      workspace_(services.workspace),
      accessibility_(services.accessibility),
      main_(services.main),
      makeMonitor_(std::move(services.makeMonitor)),
      locale_(std::move(services.locale)),
      listens_(services.listens),
      log_(std::move(services.log), "calls"),
      detector_(workspace_.ownProcessID(), workspace_.ownIdentifier().value_or("")),
      self_(std::make_shared<CallWatcher*>(this)) {
    // A setting of another type counts as never set.
    if (listens_) {
        // The stored values go straight into the observables, since setEnabled and setOffers would
        // save them again and work on the detector before start() has set it up. With nothing
        // stored, offers are on and no application is switched off.
        isEnabled_.set(defaults_.boolValue(offersKey).value_or(true));
        const auto disabled = defaults_.stringArrayValue(disabledAppsKey).value_or(std::vector<std::string>{});
        disabledApps_.publish(std::set<std::string>(disabled.begin(), disabled.end()));
        seenApps_.set(defaults_.stringDictionaryValue(seenAppsKey).value_or(std::map<std::string, std::string>{}));
    }
    recordingObserver_ = recorder_.startedAt().observe([this](const auto&) { recorderObserved(); });
    startingObserver_ = recorder_.isStarting().observe([this](const auto&) { recorderObserved(); });
    start();
}

CallWatcher::~CallWatcher() {
    self_.reset();
    tick_.cancel();
    // A delivery still running on the monitor's queue uses the main queue and the workspace, which
    // the watcher only refers to, and its own weak closure, so it needs no member of this object.
    if (monitor_) monitor_->stop();
}

// A recording that is still starting counts as one, so the detector hears of it before the first
// sound is recorded.
bool CallWatcher::recorderBusy() const { return recorder_.isRecording() || recorder_.isStarting().get(); }

double CallWatcher::uptime() const { return main_.clock().uptime(); }

void CallWatcher::setEnabled(bool enabled) {
    const bool old = isEnabled_.get();
    isEnabled_.set(enabled);
    isEnabledChanged(old);
}

// Setting the value it already has must not reach start(), which would forget the ongoing calls
// and begin their ids again.
void CallWatcher::isEnabledChanged(bool old) {
    if (isEnabled_.get() == old) return;
    if (listens_) defaults_.set(offersKey, Json(isEnabled_.get()));
    start();
}

// Serves both switching on and switching off: everything known of the earlier watching is dropped
// first, and only then is it decided whether a new monitor runs.
void CallWatcher::start() {
    if (monitor_) {
        monitor_->stop();
        // Moving the monitor out leaves monitor_ null, which processesChanged takes as not
        // watching. The explicit reset makes the monitor end inside this task, on the retiring
        // queue, and not wherever the closure happens to be freed.
        retiring_.async([monitor = std::shared_ptr<AudioProcessMonitor>(std::move(monitor_))]() mutable {
            monitor.reset();
        });
    }
    tick_.cancel();
    processes_.clear();
    named_.clear();
    // Has to come before the new monitor is made, as its closure takes a copy of this number.
    ++watching_;

    // A new detector knows none of the present settings, so the disabled applications, the pause
    // and the recorder's state are handed over again. Its list of running applications comes with
    // the first delivery.
    detector_ = CallDetector(workspace_.ownProcessID(), workspace_.ownIdentifier().value_or(""), disabledApps_.get());
    detector_.isPaused = isPaused_.get();
    detector_.setRecording(recorderBusy());
    // With named_ empty this publishes no offer, no ended and no current call, and clears the
    // application name on the recorder. It stands before the return below so that switching offers
    // off clears them too.
    refresh();

    if (!isEnabled_.get() || !listens_ || !makeMonitor_) return;
    // Each delivery becomes a main-thread task of its own, in delivery order.
    monitor_ = makeMonitor_([&main = main_, &workspace = workspace_, deliver = whileAlive(&CallWatcher::processesChanged),
                             watching = watching_](const std::vector<CallDetector::Process>& processes) {
        // On the monitor's queue, so the X server's answers hold up no main-thread work.
        std::vector<RunningApplication> running = workspace.runningApplications();
        // The task takes its own copy of the process list, because the reference is only good
        // during this delivery.
        main.async([deliver, watching, processes, running = std::move(running)] {
            deliver(processes, running, watching);
        });
    });
    if (monitor_) monitor_->start();
}

void CallWatcher::processesChanged(const std::vector<CallDetector::Process>& processes,
                                   const std::vector<RunningApplication>& runningApplications, std::uint64_t watching) {
    // Example: a delivery is queued under number 3, then offers go off and on again. Each switch
    // calls start(), so watching_ is now 5; monitor_ is set again, and only the number shows that
    // the delivery is old.
    if (!monitor_ || watching != watching_) return;
    processes_ = processes;
    running_ = runningApplications;
    std::vector<std::string> running;
    for (const RunningApplication& application : running_) {
        if (application.identifier) running.push_back(*application.identifier);
    }
    // Set before the processes are taken in, so that the detector judges both lists from the same
    // delivery. Applications without an identifier are left out.
    detector_.running = std::move(running);
    handleCallEvents(detector_.updateProcesses(processes_, uptime()));
}

// Callers come here even with no events, since the deadline or the offer may have changed without
// one; scheduleTick at the end takes care of both.
void CallWatcher::handleCallEvents(const std::vector<CallDetector::Event>& events) {
    for (const CallDetector::Event& event : events) {
        const CallDetector::Call& call = event.call;
        if (event.kind == CallDetector::Event::Kind::ended) {
            // The entry in named_ stays: an ended call that was being recorded is still shown by
            // name. refresh removes it once the detector no longer refers to it.
            log_.notice("A call ended in %s", call.app.c_str());
            continue;
        }
        log_.notice("A call began in %s", call.app.c_str());
        DetectedCall detected{call.id, call.app, appNameForBundle(call.app), isBrowserBundle(call.app), std::nullopt};
        // Must be stored before scheduleTick publishes, as namedCall gives nothing for an id it
        // can't find and the offer would stay empty.
        named_[call.id] = detected;
        rememberSeenApp(detected);
        if (detected.isBrowser) detectService(detected);
    }
    scheduleTick();
}

void CallWatcher::scheduleTick() {
    refresh();
    tick_.cancel();
    const std::optional<double> deadline = detector_.nextDeadline();
    if (!deadline) return;
    // With a deadline at 100.0 and the clock at 97.5 the wait is 2.55 seconds; a deadline already
    // past gives 0.05. The slack lets the detector look just after its deadline, not just short of
    // it.
    const double delay = std::max(0.0, *deadline - uptime()) + tickSlack;
    // The step ends in scheduleTick again, so each wake-up sets the next one until the detector
    // has no deadline left.
    tick_ = main_.after(delay, whileAlive([](CallWatcher& watcher) {
                            watcher.handleCallEvents(watcher.detector_.evaluateTracks(watcher.uptime()));
                        }));
}

std::optional<DetectedCall> CallWatcher::namedCall(const std::optional<CallDetector::Call>& call) const {
    if (!call) return std::nullopt;
    const auto found = named_.find(call->id);
    if (found == named_.end()) return std::nullopt;
    return found->second;
}

void CallWatcher::refresh() {
    offer_.set(namedCall(detector_.pendingOffer()));
    ended_.set(namedCall(detector_.ended()));
    const std::vector<CallDetector::Call> live = detector_.liveCalls();
    current_.set(live.empty() ? std::nullopt : namedCall(live.back()));

    const std::optional<DetectedCall> recorded = namedCall(detector_.recorded());
    std::optional<std::string> name = recorded ? callAppName(*recorded) : std::nullopt;
    // A call without a name to show clears the recorder's field, and an unchanged name is not set
    // again.
    if (name != recorder_.callApp().get()) recorder_.setCallApp(std::move(name));

    std::set<std::int64_t> known;
    for (const CallDetector::Call& call : detector_.allCalls()) known.insert(call.id);
    // The recorded and the ended call are added on their own, so their names last even when
    // allCalls no longer lists them. The clean-up comes last because the lookups above need the
    // entries.
    if (detector_.recorded()) known.insert(detector_.recorded()->id);
    if (detector_.ended()) known.insert(detector_.ended()->id);
    std::erase_if(named_, [&](const auto& entry) { return !known.contains(entry.first); });
}

void CallWatcher::setPaused(bool paused) {
    // The observable is the lasting copy: start() replaces the detector and takes the pause from
    // here.
    isPaused_.set(paused);
    detector_.isPaused = paused;
    // An offer that shows now is judged at this moment and ends on time: a
    // paused detector had no deadline for it, and its clock stood still.
    handleCallEvents(detector_.evaluateTracks(uptime()));
}

void CallWatcher::setOffers(bool enabled, const std::string& app) {
    std::set<std::string> disabled = disabledApps_.get();
    if (enabled) {
        disabled.erase(app);
    } else {
        disabled.insert(app);
    }
    disabledApps_.publish(disabled);
    if (listens_) {
        // A set is already in plain string order.
        Json::Array stored;
        for (const std::string& key : disabled) stored.emplace_back(key);
        defaults_.set(disabledAppsKey, Json(std::move(stored)));
    }
    // The set is moved away here, so publishing and saving it have to come first. With offers
    // switched off the process list below is empty, as start() cleared it.
    detector_.setDisabled(std::move(disabled));
    handleCallEvents(detector_.updateProcesses(processes_, uptime()));
}

void CallWatcher::recorderObserved() {
    // Both fields often change together; one look at them serves both.
    if (recorderChangePending_) return;
    recorderChangePending_ = true;
    main_.async(whileAlive([](CallWatcher& watcher) {
        // Cleared before the look, so a change made during it queues another one. The recorder's
        // state is read when this task runs, so several changes in a row end in one look at the
        // latest state.
        watcher.recorderChangePending_ = false;
        watcher.recorderChanged();
    }));
}

void CallWatcher::recorderChanged() {
    detector_.setRecording(recorderBusy());
    // As for a pause: an offer standing again once a recording ends is
    // judged now, not at the detector's last look.
    handleCallEvents(detector_.evaluateTracks(uptime()));
}

void CallWatcher::rememberSeenApp(const DetectedCall& call) {
    if (call.app == webKitFallbackKey) return;
    std::map<std::string, std::string> seen = seenApps_.get();
    // Only a new application or a changed name goes on, so repeated calls in one application
    // neither write the settings nor notify observers.
    if (const auto found = seen.find(call.app); found != seen.end() && found->second == call.appName) return;
    seen[call.app] = call.appName;
    if (listens_) {
        Json::Object stored;
        for (const auto& [app, name] : seen) stored.emplace_back(app, Json(name));
        defaults_.set(seenAppsKey, Json(std::move(stored)));
    }
    seenApps_.set(std::move(seen));
}

// Several processes can share an identifier: detectService reads the windows of each match, while
// appNameForBundle takes the first.
std::vector<RunningApplication> CallWatcher::runningWith(std::string_view identifier) const {
    const std::string wanted = Text::lowercased(identifier);
    std::vector<RunningApplication> found;
    for (const RunningApplication& application : running_) {
        if (application.identifier && Text::lowercased(*application.identifier) == wanted) found.push_back(application);
    }
    return found;
}

void CallWatcher::detectService(const DetectedCall& call) {
    // The fallback key stands for no single application, so the windows of every possible owner
    // that is running are read.
    const std::vector<std::string> owners =
        call.app == webKitFallbackKey ? webKitOwners() : std::vector<std::string>{call.app};
    std::vector<std::int32_t> pids;
    for (const std::string& owner : owners) {
        for (const RunningApplication& application : runningWith(owner)) pids.push_back(application.pid);
    }
    // Nothing to read means nothing to find.
    if (pids.empty()) return;

    // The number is taken first because the completion needs it to find its own entry in
    // titleReads_.
    const std::uint64_t read = ++lastRead_;
    titleReads_.emplace(
        read, Task<std::optional<std::string>>(
                  main_,
                  [&accessibility = accessibility_, pids](const CancelToken&) -> std::optional<std::string> {
                      // The trust check asks the X server too: off the main thread.
                      if (!accessibility.isTrusted()) return std::nullopt;
                      std::vector<std::string> titles;
                      for (const std::int32_t pid : pids) {
                          // The limit is passed for each process separately, so three processes
                          // allow up to 1.5 seconds in all.
                          for (std::string& title : accessibility.windowTitles(pid, windowTitleTimeout)) {
                              titles.push_back(std::move(title));
                          }
                      }
                      return serviceForTitles(titles);
                  },
                  whileAlive([read, watching = watching_, callID = call.id](
                                 CallWatcher& watcher, const TaskResult<std::optional<std::string>>& result) {
                      watcher.serviceRead(read, watching, callID, result);
                  })));
}

void CallWatcher::serviceRead(std::uint64_t read, std::uint64_t watching, std::int64_t callID,
                              const TaskResult<std::optional<std::string>>& result) {
    titleReads_.erase(read);
    // A read that failed or found no site leaves the call shown under its browser's name.
    if (watching != watching_ || !result.succeeded() || !result.value()) return;
    const auto found = named_.find(callID);
    // The call may have ended and been removed by refresh while the titles were read.
    if (found == named_.end()) return;
    found->second.service = result.value();
    // Copies of this call may already be published as the offer or the current call; refreshing
    // replaces them and updates the recorder's name. No deadline changed, so the timer is left
    // alone.
    refresh();
}

std::string CallWatcher::appNameForBundle(std::string_view bundleID) const {
    if (std::optional<std::string> name = displayNameForBundle(bundleID)) return *name;
    const std::vector<RunningApplication> running = runningWith(bundleID);
    if (!running.empty() && !running.front().localizedName.empty()) return running.front().localizedName;
    if (const std::optional<std::filesystem::path> location = workspace_.applicationLocation(bundleID)) {
        std::string name = withoutAppSuffix(workspace_.displayName(*location));
        if (!name.empty()) return name;
    }
    // Keeps the last piece that isn't empty: "us.zoom.xos" gives "xos" and "a.b." gives "b". An
    // identifier made only of dots is returned whole.
    std::string_view last;
    std::string_view rest = bundleID;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        if (!piece.empty()) last = piece;
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    return std::string(last.empty() ? bundleID : last);
}

std::vector<CallAppItem> CallWatcher::callApps() const {
    std::vector<CallAppItem> items;
    std::set<std::string> listed;
    for (const std::string& app : knownCallApps()) {
        const std::optional<std::filesystem::path> location = workspace_.applicationLocation(app);
        // A known application that isn't installed can still be listed below if a call in it was
        // seen, then under its stored name and without an icon.
        if (!location) continue;
        items.push_back({app, appNameForBundle(app), workspace_.icon(*location)});
        listed.insert(app);
    }
    for (const auto& [app, name] : seenApps_.get()) {
        if (listed.contains(app)) continue;
        const std::optional<std::filesystem::path> location = workspace_.applicationLocation(app);
        items.push_back({app, name, location ? std::optional(workspace_.icon(*location)) : std::nullopt});
    }
    // The sort is stable, so of two equal names the known application stays ahead of one that was
    // only seen.
    std::stable_sort(items.begin(), items.end(), [&](const CallAppItem& a, const CallAppItem& b) {
        return Text::localizedStandardCompare(a.name, b.name, locale_) < 0;
    });
    return items;
}

}  // namespace tovira
