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

// Records the system's default input device: meters every delivered buffer
// and, when given a file, writes the buffers to a track aligned to a
// reference host time. It follows the default input device while it runs:
// when the user picks another microphone, capture moves there and the track
// goes on, the pause of the switch filled with silence by host time.
//
// Device objects (the I/O procedure, the default-input listener) are made
// and removed on `control`; deliveries, metering and writing run on `queue`.
// Start and stop block the caller on both queues, so they are called from
// neither, and not at the same time.
class MicrophoneRecorder {
public:
    explicit MicrophoneRecorder(CaptureServices services);
    // Stops first, so the device is let go and the track completed.
    ~MicrophoneRecorder();
    MicrophoneRecorder(const MicrophoneRecorder&) = delete;
    MicrophoneRecorder& operator=(const MicrophoneRecorder&) = delete;

    // Starts recording on the current default input device; without a file
    // it only meters. Throws the file's AudioFileError when the track cannot
    // be created (and then nothing else happens), else RecordingError. A
    // failed start leaves no device object behind, but keeps the new track
    // and the reset meter until the next start or stop.
    void start(const std::optional<std::filesystem::path>& file, std::uint64_t reference);
    // Stops and finishes the track with silence up to now. Never fails; does
    // nothing on a stopped recorder.
    void stop();
    // A copy of the meter, read on `queue`.
    TrackMeter meter();
    // Whether the track's last write failed for want of room on the disk,
    // read on `queue`; false without a track.
    bool isOutOfSpace();

    SerialQueue& control() { return control_; }
    SerialQueue& queue() { return queue_; }

private:
    // On `control`.
    void startOnDefaultDevice();
    void startDevice(AudioObjectID device);
    void followDefaultDevice();
    // Stops the device and destroys its I/O procedure.
    void releaseDevice();
    void tearDown();

    CaptureServices services_;

    // Touched on `control` only.
    AudioObjectID deviceID_ = noAudioObject;
    std::optional<IOProcID> procID_;
    std::optional<AudioListenerID> listener_;

    // Touched on `queue` only.
    std::unique_ptr<TrackWriter> track_;
    TrackMeter heard_;

    // The blocks hold this weakly: once it is gone, they do nothing.
    std::shared_ptr<MicrophoneRecorder*> self_;

    // Last, so they go first: work still queued then runs while the fields
    // above are there.
    SerialQueue control_{"Tovira.Microphone.Control"};
    SerialQueue queue_{"Tovira.Microphone", QualityOfService::userInitiated};
};

}  // namespace tovira
