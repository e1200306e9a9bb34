#include "calls/audio_process_monitor.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "audio/audio_process_list.h"
#include "calls/linux_app_identity.h"

namespace tovira {

// The listener, the timers and the debounced job hold the state weakly and do
// nothing once it is gone. Touched on the queue only, but for the references.
struct AudioProcessMonitor::State : std::enable_shared_from_this<State> {
    State(AudioHardware& hardware, const ProcessInfo& processes, MainQueue& timers, SerialQueue& queue,
          Changed changed)
        : hardware(hardware), processes(processes), timers(timers), queue(queue), changed(std::move(changed)) {}

    void start();
    void stop();
    // Debounces the change notifications.
    void scheduleRead();
    void debouncedRead();
    void read();
    std::optional<std::string> appBundleIDForPID(std::int32_t pid);
    // Work for the timers, which run elsewhere: `step` on the queue, if the
    // state is still there.
    std::function<void()> onQueue(void (State::*step)());

    AudioHardware& hardware;
    const ProcessInfo& processes;
    MainQueue& timers;
    SerialQueue& queue;
    const Changed changed;

    bool isRunning = false;
    // The listener on the process list. The layer notifies it for every
    // change of a process's running input or output too, so no process needs
    // a listener of its own.
    std::optional<AudioListenerID> listListener;
    bool isReadDue = false;
    TimerHandle timer;
    TimerHandle debounce;
    // The containing application per process id, a failed lookup included.
    std::map<std::int32_t, std::optional<std::string>> apps;
    std::optional<std::vector<CallDetector::Process>> last;
};

AudioProcessMonitor::AudioProcessMonitor(AudioHardware& hardware, const ProcessInfo& processes, MainQueue& timers,
                                         Changed changed)
    : state_(std::make_shared<State>(hardware, processes, timers, queue_, std::move(changed))) {}

AudioProcessMonitor::~AudioProcessMonitor() {
    queue_.sync([this] { state_->stop(); });
}

void AudioProcessMonitor::start() {
    queue_.async([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) state->start();
    });
}

void AudioProcessMonitor::stop() {
    queue_.async([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) state->stop();
    });
}

std::function<void()> AudioProcessMonitor::State::onQueue(void (State::*step)()) {
    return [weak = weak_from_this(), step] {
        auto state = weak.lock();
        if (!state) return;
        state->queue.async([weak, step] {
            if (auto alive = weak.lock()) (alive.get()->*step)();
        });
    };
}

void AudioProcessMonitor::State::start() {
    if (isRunning) return;
    isRunning = true;
    std::weak_ptr<State> weak = weak_from_this();
    AudioListenerID listener = 0;
    const AudioStatus added = hardware.addListener(
        AudioHardware::Property::processObjectList,
        [weak](std::function<void()> work) {
            if (auto state = weak.lock()) state->queue.async(std::move(work));
        },
        [weak] {
            if (auto state = weak.lock()) state->scheduleRead();
        },
        listener);
    // Without the listener the timer still finds every change, only later.
    if (added == audioOK) listListener = listener;
    timer = timers.every(readInterval, onQueue(&State::read), readLeeway);
    read();
}

void AudioProcessMonitor::State::stop() {
    isRunning = false;
    timer.cancel();
    debounce.cancel();
    isReadDue = false;
    if (listListener) hardware.removeListener(AudioHardware::Property::processObjectList, *listListener);
    listListener.reset();
    apps.clear();
    last.reset();
}

void AudioProcessMonitor::State::scheduleRead() {
    if (!isRunning || isReadDue) return;
    isReadDue = true;
    debounce = timers.after(debounceDelay, onQueue(&State::debouncedRead));
}

void AudioProcessMonitor::State::debouncedRead() {
    isReadDue = false;
    read();
}

void AudioProcessMonitor::State::read() {
    if (!isRunning) return;
    const AudioProcessList list(hardware, processes.currentProcessID());

    std::vector<CallDetector::Process> found;
    std::set<std::int32_t> pids;
    for (const AudioObjectID object : list.processObjectList()) {
        bool input = false;
        bool output = false;
        input = hardware.processIsRunningInput(object, input) == audioOK && input;
        output = hardware.processIsRunningOutput(object, output) == audioOK && output;
        if (!input && !output) continue;
        std::int32_t pid = 0;
        if (hardware.processID(object, pid) != audioOK) continue;
        std::string bundleID;
        if (hardware.processBundleID(object, bundleID) != audioOK) bundleID.clear();
        // A sandboxed application's object has no process id of ours (a
        // negative one): its identifier is all there is to know it by.
        std::optional<std::string> app = pid > 0 ? appBundleIDForPID(pid) : knownLinuxApp(bundleID);
        found.push_back({pid, std::move(bundleID), std::move(app), input, output});
        pids.insert(pid);
    }

    std::erase_if(apps, [&](const auto& entry) { return !pids.contains(entry.first); });
    if (last && *last == found) return;
    last = found;
    changed(found);
}

std::optional<std::string> AudioProcessMonitor::State::appBundleIDForPID(std::int32_t pid) {
    if (const auto cached = apps.find(pid); cached != apps.end()) return cached->second;
    std::optional<std::string> app;
    if (const std::optional<std::filesystem::path> executable = processes.executablePath(pid)) {
        app = containingLinuxApp(*executable);
    }
    apps[pid] = app;
    return app;
}

}  // namespace tovira
