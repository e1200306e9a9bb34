#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "audio/capture_services.h"
#include "audio/track_meter.h"
#include "audio/track_writer.h"
#include "base/serial_queue.h"
#include "platform/audio_hardware.h"

namespace tovira {

// Records everything the machine plays, the track of the other applications:
// a process tap over the output of all processes (this one's own sounds
// included, and still audible), a private aggregate device over the tap, and
// an I/O procedure on that device whose deliveries are metered and, when
// given a file, written to a track aligned to a reference host time.
//
// Device objects are made and destroyed on `control`, the tap before its
// aggregate device and after it; deliveries, metering and writing run on
// `queue`. Start and stop block the caller; stop and the meter are called
// from neither queue, start and rebuildTap from any thread or from `control`.
class SystemAudioRecorder {
public:
    static constexpr const char* aggregateDeviceName = "Tovira";

    explicit SystemAudioRecorder(CaptureServices services);
    // Stops first, so the device objects go and the track is completed.
    ~SystemAudioRecorder();
    SystemAudioRecorder(const SystemAudioRecorder&) = delete;
    SystemAudioRecorder& operator=(const SystemAudioRecorder&) = delete;

    // Starts recording, on `control`; without a file it only meters. Throws
    // RecordingError, or the file's AudioFileError when the track cannot be
    // created; a failed start destroys what it had made before the error
    // leaves.
    void start(const std::optional<std::filesystem::path>& file, std::uint64_t reference);
    // Stops and finishes the track with silence up to now. Never fails; does
    // nothing on a stopped recorder.
    void stop();
    // While recording, replaces the tap, its aggregate device and the I/O
    // procedure by new ones, keeping the track and the meter, on `control`.
    // A failed rebuild is silent and leaves the recorder without a tap until
    // the next rebuild or stop; the missed time is filled with silence. A
    // recorder left without a tap rebuilds it by itself as soon as the
    // sound server answers again after it was away (a rebuild asked for
    // while it was away fails for that alone).
    void rebuildTap();
    // A copy of the meter, read on `queue`.
    TrackMeter meter();
    // Whether the track's last write failed for want of room on the disk,
    // read on `queue`; false without a track.
    bool isOutOfSpace();

    SerialQueue& control() { return control_; }
    SerialQueue& queue() { return queue_; }

private:
    // On `control`.
    void startOnControl(const std::optional<std::filesystem::path>& file, std::uint64_t reference);
    // Returns the tap's format.
    AudioFormat createTapDevice();
    void startDevice(const AudioFormat& format);
    void tearDown();
    // The tap, its device and the procedure made anew, or none when that fails.
    void remakeTap();
    void listenForServerReturn();
    void afterServerReturn();

    CaptureServices services_;

    // Touched on `control` only.
    bool isRecording_ = false;
    AudioObjectID tapID_ = noAudioObject;
    AudioObjectID deviceID_ = noAudioObject;
    std::optional<IOProcID> procID_;
    std::optional<AudioListenerID> listener_;  // of the server's return, while recording

    // Touched on `queue` only.
    std::unique_ptr<TrackWriter> track_;
    TrackMeter heard_;

    // The I/O procedure holds this weakly: once it is gone, it does nothing.
    std::shared_ptr<SystemAudioRecorder*> self_;

    // Last, so they go first: work still queued then runs while the fields
    // above are there.
    SerialQueue control_{"Tovira.SystemAudio.Control"};
    SerialQueue queue_{"Tovira.SystemAudio", QualityOfService::userInitiated};
};

}  // namespace tovira
