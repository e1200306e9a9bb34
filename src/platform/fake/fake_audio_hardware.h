#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"

namespace tovira {

// A device layer in memory: input devices with streams and names, a default
// input device, process taps and aggregate devices, I/O procedures that run
// only when the test delivers input to them, and a process list. Any step can
// be made to fail with a status; every object made and destroyed can be
// looked at, so a test sees what a caller left behind. Thread-safe.
class FakeAudioHardware final : public AudioHardware {
public:
    enum class Step {
        defaultInputDevice,
        deviceName,
        inputStreams,
        streamFormat,
        createIOProc,
        startDevice,
        stopDevice,
        destroyIOProc,
        createProcessTap,
        tapFormat,
        destroyProcessTap,
        createAggregateDevice,
        destroyAggregateDevice,
        processObjectList,
        addListener,
        removeListener,
    };

    struct Process {
        AudioObjectID object = noAudioObject;
        std::int32_t pid = 0;
        std::string bundleID = {};
        bool input = false;
        bool output = false;
        // Statuses that this process's reads fail with, when not 0.
        AudioStatus pidFailure = audioOK;
        AudioStatus bundleIDFailure = audioOK;
        AudioStatus inputFailure = audioOK;
        AudioStatus outputFailure = audioOK;
    };

    struct IOProc {
        IOProcID id = 0;
        AudioObjectID device = noAudioObject;
        bool running = false;
    };

    // The stream ids of a device: device × 100 + 1, + 2, …
    static AudioObjectID streamOf(AudioObjectID device, std::size_t index = 0) {
        return device * 100 + static_cast<AudioObjectID>(index) + 1;
    }

    FakeAudioHardware();
    ~FakeAudioHardware() override;

    // Scripting.
    void addDevice(AudioObjectID device, std::string name, std::vector<AudioStreamDescription> streams);
    void removeDevice(AudioObjectID device);
    // Notifies the default-input listeners, as a real change does.
    void setDefaultInputDevice(AudioObjectID device);
    void setTapFormat(const AudioStreamDescription& format);
    // Every call of `step` fails with `status` (0 lets it succeed again).
    void fail(Step step, AudioStatus status);
    // Notifies the process-list listeners.
    void setProcesses(std::vector<Process> processes);
    // Notifies the listeners of the service's restart, as a sound server
    // that answers again after it was away does.
    void restartService();

    // Hands `samples` (interleaved, `channels` a frame) to every started I/O
    // procedure of `device`, on its queue, as one delivery stamped with
    // `hostTime` when there is one. Non-interleaved deliveries give one plane
    // per channel.
    void deliver(AudioObjectID device, const std::vector<float>& samples, std::uint32_t channels,
                 std::optional<std::uint64_t> hostTime, bool interleaved = true);
    // Hands the raw buffers to the procedures as they are; the memory must
    // last until they ran.
    void deliverRaw(AudioObjectID device, std::vector<DeviceBuffer> buffers, AudioTimeStamp time);

    // Inspection.
    std::vector<IOProc> ioProcs() const;
    std::vector<AudioObjectID> taps() const;
    std::vector<AudioObjectID> aggregateDevices() const;
    std::optional<ProcessTapDescription> lastTapDescription() const;
    std::optional<AggregateDeviceDescription> lastAggregateDescription() const;
    std::size_t listenerCount(Property property) const;
    // The steps called so far, in order.
    std::vector<Step> calls() const;
    void clearCalls();

    AudioStatus defaultInputDevice(AudioObjectID& device) override;
    AudioStatus deviceName(AudioObjectID device, std::string& name) override;
    AudioStatus inputStreams(AudioObjectID device, std::vector<AudioObjectID>& streams) override;
    AudioStatus streamFormat(AudioObjectID stream, AudioStreamDescription& format) override;
    AudioStatus createIOProc(AudioObjectID device, SerialQueue& queue, AudioIOBlock block, IOProcID& proc) override;
    AudioStatus startDevice(AudioObjectID device, IOProcID proc) override;
    AudioStatus stopDevice(AudioObjectID device, IOProcID proc) override;
    AudioStatus destroyIOProc(AudioObjectID device, IOProcID proc) override;
    AudioStatus createProcessTap(const ProcessTapDescription& description, AudioObjectID& tap) override;
    AudioStatus tapFormat(AudioObjectID tap, AudioStreamDescription& format) override;
    AudioStatus destroyProcessTap(AudioObjectID tap) override;
    AudioStatus createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID& device) override;
    AudioStatus destroyAggregateDevice(AudioObjectID device) override;
    AudioStatus processObjectList(std::vector<AudioObjectID>& processes) override;
    AudioStatus processID(AudioObjectID process, std::int32_t& pid) override;
    AudioStatus processBundleID(AudioObjectID process, std::string& bundleID) override;
    AudioStatus processIsRunningInput(AudioObjectID process, bool& running) override;
    AudioStatus processIsRunningOutput(AudioObjectID process, bool& running) override;
    AudioStatus addListener(Property property, AudioListenerDispatch dispatch, std::function<void()> block,
                            AudioListenerID& listener) override;
    AudioStatus removeListener(Property property, AudioListenerID listener) override;

    // The status a step fails with for an object that does not exist.
    static constexpr AudioStatus unknownObject = 560947818;  // '!obj'

private:
    struct Device {
        std::string name;
        std::vector<AudioStreamDescription> streams;
    };
    struct Proc {
        AudioObjectID device = noAudioObject;
        SerialQueue* queue = nullptr;
        std::shared_ptr<AudioIOBlock> block;
        bool running = false;
    };
    struct Listener {
        Property property;
        AudioListenerDispatch dispatch;
        std::shared_ptr<std::function<void()>> block;
    };

    // Called with the lock held: the status `step` fails with, noted as called.
    AudioStatus enter(Step step);
    void notify(Property property);
    const Process* process(AudioObjectID object) const;

    mutable std::mutex mutex_;
    std::map<AudioObjectID, Device> devices_;
    AudioObjectID defaultInput_ = noAudioObject;
    AudioStreamDescription tapFormat_;
    std::map<Step, AudioStatus> failures_;
    std::vector<Process> processes_;
    std::map<IOProcID, Proc> procs_;
    std::map<AudioObjectID, ProcessTapDescription> taps_;
    std::map<AudioObjectID, AggregateDeviceDescription> aggregates_;
    std::optional<ProcessTapDescription> lastTap_;
    std::optional<AggregateDeviceDescription> lastAggregate_;
    std::map<AudioListenerID, Listener> listeners_;
    std::vector<Step> calls_;
    IOProcID nextProc_ = 1;
    AudioObjectID nextObject_ = 9000;
    AudioListenerID nextListener_ = 1;
};

}  // namespace tovira
