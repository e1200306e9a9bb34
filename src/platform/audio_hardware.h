#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/serial_queue.h"
#include "base/uuid.h"
#include "platform/audio_format.h"

namespace tovira {

// An object of the device layer: a device, a stream, a process tap, an
// aggregate device or a process. 0 is no object.
using AudioObjectID = std::uint32_t;
inline constexpr AudioObjectID noAudioObject = 0;

// The outcome of one step of the device layer: 0 when it went through, else
// the sound server's error code, which the recorders' errors carry.
using AudioStatus = std::int32_t;
inline constexpr AudioStatus audioOK = 0;

// A device I/O procedure registered on a device.
using IOProcID = std::uint32_t;
// A property listener, as its registration returned it.
using AudioListenerID = std::uint64_t;

// How the device layer describes a stream's or a tap's samples.
struct AudioStreamDescription {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    // None for samples of a kind the audio code does not process.
    std::optional<SampleKind> sampleKind;
    bool interleaved = true;

    // The format buffers of this description have; none when it describes
    // nothing usable (no rate, no channels, an unknown kind of sample).
    std::optional<AudioFormat> format() const {
        if (!sampleKind) return std::nullopt;
        const AudioFormat result{sampleRate, channelCount, *sampleKind, interleaved};
        if (!result.isValid()) return std::nullopt;
        return result;
    }

    friend bool operator==(const AudioStreamDescription&, const AudioStreamDescription&) = default;
};

// One buffer of a delivery: the device's memory, valid only while the I/O
// procedure runs.
struct DeviceBuffer {
    std::uint32_t channelCount = 0;
    std::uint32_t byteSize = 0;
    void* data = nullptr;
};

// When the first frame of a delivery was captured, if the device knows.
struct AudioTimeStamp {
    std::uint64_t hostTime = 0;
    bool hostTimeValid = false;
};

// An I/O procedure: called on its queue for every delivery of input.
using AudioIOBlock = std::function<void(std::span<const DeviceBuffer> input, const AudioTimeStamp& inputTime)>;

// Where a listener's notifications run: hands each one to a queue. It must
// not run the work inline, for it is called from the layer's own thread.
using AudioListenerDispatch = std::function<void(std::function<void()>)>;

// A tap of the output of processes.
struct ProcessTapDescription {
    enum class MuteBehavior { unmuted, muted, mutedWhenTapped };

    Uuid uuid;
    // A stereo mixdown of every process's output, less the excluded ones.
    bool stereoMixdown = true;
    std::vector<std::int32_t> excludedProcesses;
    bool isPrivate = true;
    // Unmuted: what is tapped still reaches the output device.
    MuteBehavior muteBehavior = MuteBehavior::unmuted;
};

// An aggregate device over taps, with no sub-device and no main device.
struct AggregateDeviceDescription {
    struct Tap {
        std::string uid;  // the tap description's UUID text
        bool driftCompensation = true;
    };

    std::string name;
    std::string uid;
    bool isPrivate = true;
    bool isStacked = false;
    bool tapAutoStart = true;
    std::vector<Tap> taps;
};

// The audio device layer: the default input device, devices' input streams
// and their formats, device I/O procedures, process taps and aggregate
// devices over them, the list of processes that use audio, and listeners for
// changes of the default input device and of that list.
//
// Every step answers with a status, and its results through its out
// parameters, which it leaves alone when it fails. Callable from any thread.
class AudioHardware {
public:
    // The properties a listener can watch.
    enum class Property {
        defaultInputDevice,
        // The processes that use audio, and whether each runs input or output.
        processObjectList,
        // The sound server answers again after it was away: its connection
        // was lost, or it left a step unanswered. What was made while it
        // was away may have failed for that alone.
        serviceRestarted,
    };

    virtual ~AudioHardware() = default;

    // The system's default input device, `noAudioObject` when there is none.
    virtual AudioStatus defaultInputDevice(AudioObjectID& device) = 0;
    // A device's display name; empty when it has none.
    virtual AudioStatus deviceName(AudioObjectID device, std::string& name) = 0;
    // The input streams of a device, first the main one.
    virtual AudioStatus inputStreams(AudioObjectID device, std::vector<AudioObjectID>& streams) = 0;
    // A stream's format, as its deliveries have it.
    virtual AudioStatus streamFormat(AudioObjectID stream, AudioStreamDescription& format) = 0;

    // Registers an I/O procedure for a device (an input device or an
    // aggregate device); it runs on `queue` once the device is started.
    virtual AudioStatus createIOProc(AudioObjectID device, SerialQueue& queue, AudioIOBlock block,
                                     IOProcID& proc) = 0;
    virtual AudioStatus startDevice(AudioObjectID device, IOProcID proc) = 0;
    // Once it returns, no further delivery of the procedure is handed to its
    // queue; those handed over before still run.
    virtual AudioStatus stopDevice(AudioObjectID device, IOProcID proc) = 0;
    virtual AudioStatus destroyIOProc(AudioObjectID device, IOProcID proc) = 0;

    virtual AudioStatus createProcessTap(const ProcessTapDescription& description, AudioObjectID& tap) = 0;
    virtual AudioStatus tapFormat(AudioObjectID tap, AudioStreamDescription& format) = 0;
    virtual AudioStatus destroyProcessTap(AudioObjectID tap) = 0;
    virtual AudioStatus createAggregateDevice(const AggregateDeviceDescription& description,
                                              AudioObjectID& device) = 0;
    virtual AudioStatus destroyAggregateDevice(AudioObjectID device) = 0;

    // The process objects, in the order the layer lists them.
    virtual AudioStatus processObjectList(std::vector<AudioObjectID>& processes) = 0;
    virtual AudioStatus processID(AudioObjectID process, std::int32_t& pid) = 0;
    // The identifier of the process's application; empty when unknown.
    virtual AudioStatus processBundleID(AudioObjectID process, std::string& bundleID) = 0;
    virtual AudioStatus processIsRunningInput(AudioObjectID process, bool& running) = 0;
    virtual AudioStatus processIsRunningOutput(AudioObjectID process, bool& running) = 0;

    // Calls `block` through `dispatch` whenever `property` changes, until
    // the listener is removed; once the removal returns, nothing more is
    // dispatched, but what was dispatched before still runs, so the block
    // holds its owner weakly.
    virtual AudioStatus addListener(Property property, AudioListenerDispatch dispatch, std::function<void()> block,
                                    AudioListenerID& listener) = 0;
    virtual AudioStatus removeListener(Property property, AudioListenerID listener) = 0;
};

}  // namespace tovira
