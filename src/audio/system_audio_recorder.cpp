/*
 * Captures audio through a chain of device objects whose making and destruction are serialised on
 * control_, while the audio itself stays on queue_. A start builds the tap and its aggregate
 * device, puts the track in place and only then runs the device; deliveries go through
 * recordDeviceInput to the meter and the track. A rebuild swaps the device objects alone, so the
 * recording goes on in the same track. tearDown is the common way back, used by stop, by failures
 * and before anything is built anew.
 */
#include "audio/system_audio_recorder.h"

#include <utility>

#include "audio/device_input.h"
#include "audio/recording_error.h"
#include "audio/track_format.h"
#include "base/uuid.h"

namespace tovira {

SystemAudioRecorder::SystemAudioRecorder(CaptureServices services)
    : services_(std::move(services)), self_(std::make_shared<SystemAudioRecorder*>(this)) {}

SystemAudioRecorder::~SystemAudioRecorder() {
    // Callbacks reach the recorder only by locking a weak copy of self_, so once it is reset after
    // the stop, a late one finds nothing and returns.
    stop();
    self_.reset();
}

void SystemAudioRecorder::start(const std::optional<std::filesystem::path>& file, std::uint64_t reference) {
    control_.sync([&] { startOnControl(file, reference); });
}

void SystemAudioRecorder::stop() {
    // Taken before waiting for control_, so the time spent queueing and tearing down is not added
    // to the track as silence.
    const std::uint64_t stopTime = services_.clock.hostTime();
    control_.sync([this] {
        isRecording_ = false;
        if (listener_) {
            services_.hardware.removeListener(AudioHardware::Property::serviceRestarted, *listener_);
            listener_.reset();
        }
        tearDown();
    });
    // Runs after the device is torn down, behind whatever already waits on queue_, so the closing
    // silence follows the last delivered audio. A second stop finds no track and returns.
    queue_.sync([&] {
        if (!track_) return;
        track_->padSilence(stopTime);
        track_.reset();
    });
}

void SystemAudioRecorder::rebuildTap() {
    control_.sync([this] {
        if (isRecording_) remakeTap();
    });
}

// A failure here leaves isRecording_ true with no device, the very state afterServerReturn looks
// for. The second tearDown removes whatever was made before the error, such as a tap whose
// aggregate device failed.
void SystemAudioRecorder::remakeTap() {
    tearDown();
    try {
        startDevice(createTapDevice());
    } catch (const RecordingError&) {
        tearDown();
    }
}

void SystemAudioRecorder::listenForServerReturn() {
    // A restart without a stop keeps its earlier listener, so one return of the server never
    // triggers two rebuilds.
    if (listener_) return;
    std::weak_ptr<SystemAudioRecorder*> weak = self_;
    AudioListenerID listener = 0;
    const AudioStatus status = services_.hardware.addListener(
        AudioHardware::Property::serviceRestarted,
        [this](std::function<void()> work) { control_.async(std::move(work)); },
        [weak] {
            if (const auto self = weak.lock()) (*self)->afterServerReturn();
        },
        listener);
    // Without the listener a lost tap waits for the monitor's next rebuild.
    if (status == audioOK) listener_ = listener;
}

void SystemAudioRecorder::afterServerReturn() {
    // A capture that runs went on by itself, or was given its streams again.
    if (!isRecording_ || deviceID_ != noAudioObject) return;
    remakeTap();
}

TrackMeter SystemAudioRecorder::meter() {
    return queue_.sync([this] { return heard_; });
}

bool SystemAudioRecorder::isOutOfSpace() {
    return queue_.sync([this] { return track_ && track_->isOutOfSpace(); });
}

void SystemAudioRecorder::startOnControl(const std::optional<std::filesystem::path>& file,
                                         std::uint64_t reference) {
    // A start on a running recorder lets go of what it ran on first.
    isRecording_ = false;
    tearDown();
    try {
        // Comes before the writer is made, so a tap that cannot be created leaves no new file
        // behind.
        const AudioFormat format = createTapDevice();
        std::unique_ptr<TrackWriter> writer;
        if (file) {
            writer = std::make_unique<TrackWriter>(services_.files, services_.converters, services_.logger, *file,
                                                   trackFormat, reference);
        }
        // The swap happens on queue_, where deliveries use both fields, and before the device
        // starts, so the first delivery already finds its track and a zeroed meter.
        queue_.sync([&] {
            track_ = std::move(writer);
            heard_ = TrackMeter{};
        });
        startDevice(format);
        isRecording_ = true;
        listenForServerReturn();
    } catch (...) {
        tearDown();
        throw;
    }
}

// The new ids go straight into tapID_ and deviceID_, so when a later step throws, the caller's
// tearDown knows what to destroy. The caller must have cleared both first, or the old objects
// would be lost.
AudioFormat SystemAudioRecorder::createTapDevice() {
    AudioHardware& hardware = services_.hardware;
    ProcessTapDescription tap;
    tap.uuid = Uuid::random();
    tap.stereoMixdown = true;
    tap.isPrivate = true;
    tap.muteBehavior = ProcessTapDescription::MuteBehavior::unmuted;
    if (const AudioStatus status = hardware.createProcessTap(tap, tapID_); status != audioOK) {
        throw RecordingError::coreAudio("create the tap", status);
    }
    AudioStreamDescription description;
    if (const AudioStatus status = hardware.tapFormat(tapID_, description); status != audioOK) {
        throw RecordingError::coreAudio("read the tap format", status);
    }
    const std::optional<AudioFormat> format = description.format();
    if (!format) throw RecordingError::format();

    AggregateDeviceDescription aggregate;
    aggregate.name = aggregateDeviceName;
    aggregate.uid = Uuid::random().text();
    aggregate.isPrivate = true;
    aggregate.isStacked = false;
    aggregate.tapAutoStart = true;
    // The aggregate device finds the tap by this text, so it must come from the same uuid the tap
    // was created with.
    aggregate.taps = {{.uid = tap.uuid.text(), .driftCompensation = true}};
    if (const AudioStatus status = hardware.createAggregateDevice(aggregate, deviceID_); status != audioOK) {
        throw RecordingError::coreAudio("create the aggregate device", status);
    }
    return *format;
}

// The procedure captures its format by value. After a rebuild the new tap may deliver another
// format, and each procedure goes on reading its input by the one it was made for.
void SystemAudioRecorder::startDevice(const AudioFormat& format) {
    AudioHardware& hardware = services_.hardware;
    std::weak_ptr<SystemAudioRecorder*> weak = self_;
    IOProcID proc = 0;
    const AudioStatus created = hardware.createIOProc(
        deviceID_, queue_,
        [weak, format](std::span<const DeviceBuffer> input, const AudioTimeStamp& time) {
            const auto self = weak.lock();
            if (!self) return;
            SystemAudioRecorder& recorder = **self;
            recordDeviceInput(input, time, format, recorder.services_.clock, recorder.heard_, recorder.track_.get());
        },
        proc);
    if (created != audioOK) throw RecordingError::coreAudio("add the reader", created);
    // Stored before the device starts, so that a failed start still has its procedure destroyed by
    // tearDown.
    procID_ = proc;
    if (const AudioStatus status = hardware.startDevice(deviceID_, proc); status != audioOK) {
        throw RecordingError::coreAudio("start the device", status);
    }
}

// Undoes the chain in reverse: the procedure, then the device that refers to the tap, then the
// tap. Returned statuses are ignored so that one failure does not keep the rest alive. Clearing
// the ids makes a repeated call do nothing.
void SystemAudioRecorder::tearDown() {
    AudioHardware& hardware = services_.hardware;
    if (deviceID_ != noAudioObject) {
        if (procID_) {
            hardware.stopDevice(deviceID_, *procID_);
            hardware.destroyIOProc(deviceID_, *procID_);
        }
        hardware.destroyAggregateDevice(deviceID_);
    }
    if (tapID_ != noAudioObject) hardware.destroyProcessTap(tapID_);
    tapID_ = noAudioObject;
    deviceID_ = noAudioObject;
    procID_.reset();
}

}  // namespace tovira
