#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "platform/audio_hardware.h"
#include "platform/process_info.h"

namespace tovira {

// The device layer over the sound server (PulseAudio, or PipeWire's pulse
// server, which speaks the same protocol).
//
// - A device is a source; its one stream has the source's rate and channels
//   in 32-bit float, interleaved. A sink's monitor is no input device, so a
//   default source that is one counts as no microphone.
// - An I/O procedure is a record stream on the device, delivering about
//   40 ms at a time. Each delivery is stamped with the host time of its
//   first frame (the time of reading less the stream's latency); audio waits
//   until the server has told that latency, a second at most.
// - The tap of all processes' output is a stereo mixdown of the monitor of
//   the default sink, whichever sink that is at the moment, and of the
//   monitor of every other sink a process plays to; its aggregate device is
//   the set of streams opened on them. A change of the default sink moves
//   the capture within a few hundredths of a second, and the deliveries keep
//   their host times, so the track has silence where the move took time.
// - The process objects are the processes (by the client's process id) that
//   have playback streams (output running unless corked) or record streams
//   (input running unless corked), this one's included; a new stream is
//   listed once its state has settled, a tenth of a second after it came.
//   The identifier of a process's application is its executable's name.
//   A client in a sandbox (its own process namespace, as Flatpak's) tells a
//   process id of that namespace, which is not its id here: its application
//   is one process object of its own, whatever number of clients it has,
//   whose process id is negative and whose identifier is the application's
//   portal (Flatpak) id, else the application id or executable name its
//   client gives.
//
// The server is reached on first use, and again after it was lost; steps
// fail with the server's error code while none answers. When one comes back
// (looked for every second while a listener waits), listeners hear of the
// change and the I/O procedures that were started run again. A server that
// leaves a step unanswered while its connection stays (a stopped or stalled
// daemon) is asked once more in the background; when it answers, it is back
// too. Either return is told as the service's restart.
class PulseAudioHardware final : public AudioHardware {
public:
    // `server` is a server address ("unix:/run/…/native"); none means the
    // session's own, as PULSE_SERVER or the runtime folder gives it.
    PulseAudioHardware(const ProcessInfo& processes, Logger logger, std::optional<std::string> server = std::nullopt);
    ~PulseAudioHardware() override;
    PulseAudioHardware(const PulseAudioHardware&) = delete;
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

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

    class Server;

private:
    std::unique_ptr<Server> server_;
};

}  // namespace tovira
