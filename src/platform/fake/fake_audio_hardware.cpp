/*
 * Simulates the audio device layer in memory: devices, taps, aggregate devices, processes and
 * listeners are entries that a test sets up and that callers reach through the AudioHardware
 * methods. Most of those methods first pass through enter(), which logs the step and returns a
 * planted failure before any out parameter is touched. In the other direction, deliver() hands
 * samples to the procedures' queues and notify() hands property changes to the listeners'
 * dispatch. One mutex guards the shared state; enter(), notify() and process() do not lock it
 * themselves and expect it to be held.
 */
#include "platform/fake/fake_audio_hardware.h"

#include <algorithm>
#include <utility>

namespace tovira {

FakeAudioHardware::FakeAudioHardware() {
    // Until setTapFormat changes it, every tap reports 48 kHz interleaved stereo floats, whatever
    // its description says.
    tapFormat_ = {48000, 2, SampleKind::float32, true};
}

FakeAudioHardware::~FakeAudioHardware() = default;

void FakeAudioHardware::addDevice(AudioObjectID device, std::string name,
                                  std::vector<AudioStreamDescription> streams) {
    std::lock_guard lock(mutex_);
    // Adding a known id replaces its name and streams, and no listener is told.
    devices_[device] = {std::move(name), std::move(streams)};
}

void FakeAudioHardware::removeDevice(AudioObjectID device) {
    std::lock_guard lock(mutex_);
    // I/O procedures registered on the device stay in procs_, so they can still be stopped and
    // destroyed after it is gone.
    devices_.erase(device);
    // Listeners hear of a removal only when the default input goes with it. The default is cleared
    // first, so a block that asks again gets noAudioObject.
    if (defaultInput_ == device) {
        defaultInput_ = noAudioObject;
        notify(Property::defaultInputDevice);
    }
}

// The id is not checked against devices_, and listeners are notified even when it is the same as
// before.
void FakeAudioHardware::setDefaultInputDevice(AudioObjectID device) {
    std::lock_guard lock(mutex_);
    defaultInput_ = device;
    notify(Property::defaultInputDevice);
}

void FakeAudioHardware::setTapFormat(const AudioStreamDescription& format) {
    std::lock_guard lock(mutex_);
    tapFormat_ = format;
}

// A planted failure is returned by every later call of the step until audioOK clears it.
void FakeAudioHardware::fail(Step step, AudioStatus status) {
    std::lock_guard lock(mutex_);
    if (status == audioOK) {
        failures_.erase(step);
    } else {
        failures_[step] = status;
    }
}

void FakeAudioHardware::setProcesses(std::vector<Process> processes) {
    std::lock_guard lock(mutex_);
    processes_ = std::move(processes);
    notify(Property::processObjectList);
}

// Changes no state: devices, taps and procedures stay as they are, and only the listeners learn of
// the restart.
void FakeAudioHardware::restartService() {
    std::lock_guard lock(mutex_);
    notify(Property::serviceRestarted);
}

// Queues one delivery for each running procedure of the device. For samples {1, 2, 3, 4} and 2
// channels, an interleaved delivery is one buffer of 2 channels and 16 bytes; a non-interleaved
// one is two buffers of 1 channel and 8 bytes each, {1, 3} and {2, 4}.
void FakeAudioHardware::deliver(AudioObjectID device, const std::vector<float>& samples, std::uint32_t channels,
                                std::optional<std::uint64_t> hostTime, bool interleaved) {
    // Without a host time the stamp carries 0, marked invalid.
    const AudioTimeStamp time{hostTime.value_or(0), hostTime.has_value()};
    // Zero channels would divide by zero; with this guard a non-interleaved delivery then simply
    // has no buffers.
    const std::size_t frames = channels == 0 ? 0 : samples.size() / channels;
    std::lock_guard lock(mutex_);
    for (auto& [id, proc] : procs_) {
        if (proc.device != device || !proc.running) continue;
        // Each delivery owns its samples until its procedure ran.
        auto planes = std::make_shared<std::vector<std::vector<float>>>();
        if (interleaved) {
            planes->push_back(samples);
        } else {
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                std::vector<float>& plane = planes->emplace_back(frames);
                for (std::size_t frame = 0; frame < frames; ++frame) plane[frame] = samples[frame * channels + channel];
            }
        }
        // The procedure runs later, so the shared pointers keep its block and samples alive even
        // if destroyIOProc erases the entry meanwhile. The buffers are built inside because they
        // point into the planes and are needed only for the call.
        proc.queue->async([block = proc.block, planes, time, interleaved, channels] {
            std::vector<DeviceBuffer> buffers;
            for (std::vector<float>& plane : *planes) {
                buffers.push_back({interleaved ? channels : 1, static_cast<std::uint32_t>(plane.size() * sizeof(float)),
                                   plane.data()});
            }
            (*block)(buffers, time);
        });
    }
}

// Hands the buffers over as given, with no check of their sizes or channels. Only the descriptors
// are copied: the memory behind them must stay valid until the queue has run the block.
void FakeAudioHardware::deliverRaw(AudioObjectID device, std::vector<DeviceBuffer> buffers, AudioTimeStamp time) {
    std::lock_guard lock(mutex_);
    for (auto& [id, proc] : procs_) {
        if (proc.device != device || !proc.running) continue;
        proc.queue->async([block = proc.block, buffers, time] { (*block)(buffers, time); });
    }
}

std::vector<FakeAudioHardware::IOProc> FakeAudioHardware::ioProcs() const {
    std::lock_guard lock(mutex_);
    std::vector<IOProc> result;
    for (const auto& [id, proc] : procs_) result.push_back({id, proc.device, proc.running});
    return result;
}

std::vector<AudioObjectID> FakeAudioHardware::taps() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioObjectID> result;
    for (const auto& [id, tap] : taps_) result.push_back(id);
    return result;
}

std::vector<AudioObjectID> FakeAudioHardware::aggregateDevices() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioObjectID> result;
    for (const auto& [id, aggregate] : aggregates_) result.push_back(id);
    return result;
}

std::optional<ProcessTapDescription> FakeAudioHardware::lastTapDescription() const {
    std::lock_guard lock(mutex_);
    return lastTap_;
}

std::optional<AggregateDeviceDescription> FakeAudioHardware::lastAggregateDescription() const {
    std::lock_guard lock(mutex_);
    return lastAggregate_;
}

std::size_t FakeAudioHardware::listenerCount(Property property) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(listeners_.begin(), listeners_.end(), [&](const auto& entry) {
        return entry.second.property == property;
    }));
}

std::vector<FakeAudioHardware::Step> FakeAudioHardware::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeAudioHardware::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// The step is logged before the failure lookup, so calls() lists failed attempts too. audioOK is
// 0, so the callers' if statements return early only on a planted failure.
AudioStatus FakeAudioHardware::enter(Step step) {
    calls_.push_back(step);
    const auto failure = failures_.find(step);
    return failure == failures_.end() ? audioOK : failure->second;
}

// Runs with mutex_ held, so dispatch must only queue the work: a block run inline could call back
// into this object while the lock is taken. The shared pointer lets a queued block outlive the
// removal of its listener.
void FakeAudioHardware::notify(Property property) {
    for (const auto& [id, listener] : listeners_) {
        if (listener.property == property) listener.dispatch([block = listener.block] { (*block)(); });
    }
}

// The pointer goes into processes_, which setProcesses replaces, so it may be used only while
// mutex_ is held. If several entries share an object id, the first one is found.
const FakeAudioHardware::Process* FakeAudioHardware::process(AudioObjectID object) const {
    const auto found = std::find_if(processes_.begin(), processes_.end(),
                                    [&](const Process& process) { return process.object == object; });
    return found == processes_.end() ? nullptr : &*found;
}

AudioStatus FakeAudioHardware::defaultInputDevice(AudioObjectID& device) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::defaultInputDevice)) return status;
    device = defaultInput_;
    return audioOK;
}

AudioStatus FakeAudioHardware::deviceName(AudioObjectID device, std::string& name) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::deviceName)) return status;
    const auto found = devices_.find(device);
    if (found == devices_.end()) return unknownObject;
    name = found->second.name;
    return audioOK;
}

AudioStatus FakeAudioHardware::inputStreams(AudioObjectID device, std::vector<AudioObjectID>& streams) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::inputStreams)) return status;
    const auto found = devices_.find(device);
    if (found == devices_.end()) return unknownObject;
    // Cleared only once the device is found, so a failed call leaves the caller's list alone.
    streams.clear();
    for (std::size_t index = 0; index < found->second.streams.size(); ++index) {
        streams.push_back(streamOf(device, index));
    }
    return audioOK;
}

AudioStatus FakeAudioHardware::streamFormat(AudioObjectID stream, AudioStreamDescription& format) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::streamFormat)) return status;
    // Splits a stream id back into device and index: 4203 gives 4202 / 100 = 42 and 4202 % 100 =
    // 2, the third stream of device 42.
    const auto found = devices_.find((stream - 1) / 100);
    const std::size_t index = (stream - 1) % 100;
    // Id 0 wraps around in the unsigned subtraction to a large device number, so it is refused
    // explicitly and not left to the lookup.
    if (stream == noAudioObject || found == devices_.end() || index >= found->second.streams.size()) {
        return unknownObject;
    }
    format = found->second.streams[index];
    return audioOK;
}

AudioStatus FakeAudioHardware::createIOProc(AudioObjectID device, SerialQueue& queue, AudioIOBlock block,
                                            IOProcID& proc) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::createIOProc)) return status;
    if (!devices_.contains(device) && !aggregates_.contains(device)) return unknownObject;
    proc = nextProc_++;
    // Registered but not running: no delivery reaches the procedure before startDevice. The queue
    // is kept as a plain pointer, so it must outlive the registration.
    procs_[proc] = {device, &queue, std::make_shared<AudioIOBlock>(std::move(block)), false};
    return audioOK;
}

AudioStatus FakeAudioHardware::startDevice(AudioObjectID device, IOProcID proc) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::startDevice)) return status;
    const auto found = procs_.find(proc);
    // The procedure must have been registered on this very device; stopping and destroying make
    // the same check.
    if (found == procs_.end() || found->second.device != device) return unknownObject;
    found->second.running = true;
    return audioOK;
}

AudioStatus FakeAudioHardware::stopDevice(AudioObjectID device, IOProcID proc) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::stopDevice)) return status;
    const auto found = procs_.find(proc);
    if (found == procs_.end() || found->second.device != device) return unknownObject;
    // Deliveries check this flag under the same mutex, so nothing new is queued once this returns;
    // what was queued before still runs.
    found->second.running = false;
    return audioOK;
}

AudioStatus FakeAudioHardware::destroyIOProc(AudioObjectID device, IOProcID proc) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::destroyIOProc)) return status;
    const auto found = procs_.find(proc);
    if (found == procs_.end() || found->second.device != device) return unknownObject;
    procs_.erase(found);
    return audioOK;
}

AudioStatus FakeAudioHardware::createProcessTap(const ProcessTapDescription& description, AudioObjectID& tap) {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so lastTapDescription() shows what was asked for even
    // when the creation fails.
    lastTap_ = description;
    if (const AudioStatus status = enter(Step::createProcessTap)) return status;
    // Taps and aggregate devices draw their ids from the same counter, so a tap and an aggregate
    // device do not share one.
    tap = nextObject_++;
    taps_[tap] = description;
    return audioOK;
}

AudioStatus FakeAudioHardware::tapFormat(AudioObjectID tap, AudioStreamDescription& format) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::tapFormat)) return status;
    if (!taps_.contains(tap)) return unknownObject;
    format = tapFormat_;
    return audioOK;
}

AudioStatus FakeAudioHardware::destroyProcessTap(AudioObjectID tap) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::destroyProcessTap)) return status;
    // erase returns how many entries it removed, so destroying the same tap twice gives
    // unknownObject the second time.
    return taps_.erase(tap) == 1 ? audioOK : unknownObject;
}

AudioStatus FakeAudioHardware::createAggregateDevice(const AggregateDeviceDescription& description,
                                                     AudioObjectID& device) {
    std::lock_guard lock(mutex_);
    // Kept even when the creation fails, as with taps. The taps it names are not looked up, so an
    // aggregate device over an unknown tap is created all the same.
    lastAggregate_ = description;
    if (const AudioStatus status = enter(Step::createAggregateDevice)) return status;
    device = nextObject_++;
    aggregates_[device] = description;
    return audioOK;
}

AudioStatus FakeAudioHardware::destroyAggregateDevice(AudioObjectID device) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::destroyAggregateDevice)) return status;
    return aggregates_.erase(device) == 1 ? audioOK : unknownObject;
}

AudioStatus FakeAudioHardware::processObjectList(std::vector<AudioObjectID>& processes) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::processObjectList)) return status;
    processes.clear();
    // Keeps the order given to setProcesses.
    for (const Process& process : processes_) processes.push_back(process.object);
    return audioOK;
}

// The four queries about a single process do not go through enter(): they are not logged, and
// their failures come from the process entry, so one process can fail while the others answer.
AudioStatus FakeAudioHardware::processID(AudioObjectID object, std::int32_t& pid) {
    std::lock_guard lock(mutex_);
    const Process* found = process(object);
    if (found == nullptr) return unknownObject;
    if (found->pidFailure != audioOK) return found->pidFailure;
    pid = found->pid;
    return audioOK;
}

AudioStatus FakeAudioHardware::processBundleID(AudioObjectID object, std::string& bundleID) {
    std::lock_guard lock(mutex_);
    const Process* found = process(object);
    if (found == nullptr) return unknownObject;
    if (found->bundleIDFailure != audioOK) return found->bundleIDFailure;
    bundleID = found->bundleID;
    return audioOK;
}

AudioStatus FakeAudioHardware::processIsRunningInput(AudioObjectID object, bool& running) {
    std::lock_guard lock(mutex_);
    const Process* found = process(object);
    if (found == nullptr) return unknownObject;
    // Input and output carry separate failures, so one can be unreadable while the other still
    // answers.
    if (found->inputFailure != audioOK) return found->inputFailure;
    running = found->input;
    return audioOK;
}

AudioStatus FakeAudioHardware::processIsRunningOutput(AudioObjectID object, bool& running) {
    std::lock_guard lock(mutex_);
    const Process* found = process(object);
    if (found == nullptr) return unknownObject;
    if (found->outputFailure != audioOK) return found->outputFailure;
    running = found->output;
    return audioOK;
}

AudioStatus FakeAudioHardware::addListener(Property property, AudioListenerDispatch dispatch,
                                           std::function<void()> block, AudioListenerID& listener) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::addListener)) return status;
    // Ids count up and are not taken back on removal, so an old id does not come to name a later
    // listener.
    listener = nextListener_++;
    listeners_[listener] = {property, std::move(dispatch), std::make_shared<std::function<void()>>(std::move(block))};
    return audioOK;
}

AudioStatus FakeAudioHardware::removeListener(Property property, AudioListenerID listener) {
    std::lock_guard lock(mutex_);
    if (const AudioStatus status = enter(Step::removeListener)) return status;
    const auto found = listeners_.find(listener);
    // An id registered for another property is refused, and its listener stays.
    if (found == listeners_.end() || found->second.property != property) return unknownObject;
    // notify() walks listeners_ under the same mutex, so nothing more is dispatched to this
    // listener once the call returns.
    listeners_.erase(found);
    return audioOK;
}

}  // namespace tovira
