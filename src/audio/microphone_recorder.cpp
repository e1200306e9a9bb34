/*
 * Runs microphone capture over two serial queues. A start puts the track and a fresh meter in
 * place on one queue, then opens the default device and its change listener on the other.
 * Deliveries then reach the meter and track through the I/O block, and a change of default device
 * swaps the device while the track stays. A stop takes the device down before it finishes the
 * track.
 */
#include "audio/microphone_recorder.h"

#include <utility>
#include <vector>

#include "audio/device_input.h"
#include "audio/recording_error.h"
#include "audio/track_format.h"

namespace tovira {

MicrophoneRecorder::MicrophoneRecorder(CaptureServices services)
    : services_(std::move(services)), self_(std::make_shared<MicrophoneRecorder*>(this)) {}

MicrophoneRecorder::~MicrophoneRecorder() {
    stop();
    // With the shared pointer gone, blocks still queued fail to lock their weak copy and return
    // while the queues are being destroyed.
    self_.reset();
}

void MicrophoneRecorder::start(const std::optional<std::filesystem::path>& file, std::uint64_t reference) {
    std::unique_ptr<TrackWriter> writer;
    if (file) {
        // Made before either queue is entered, so a file that cannot be created throws while the
        // recorder is still as it was.
        writer = std::make_unique<TrackWriter>(services_.files, services_.converters, services_.logger, *file,
                                               trackFormat, reference);
    }
    // This comes before the device is started, so the first delivery already finds the track and
    // an empty meter.
    queue_.sync([&] {
        track_ = std::move(writer);
        heard_ = TrackMeter{};
    });
    control_.sync([this] { startOnDefaultDevice(); });
}

void MicrophoneRecorder::stop() {
    // Taken before the waits on the queues, so the track ends at the time of the call and not
    // later by the time the device takes to stop.
    const std::uint64_t stopTime = services_.clock.hostTime();
    control_.sync([this] { tearDown(); });
    // The device is already stopped, and this waits behind deliveries queued earlier, so they are
    // written before the closing silence.
    queue_.sync([&] {
        if (!track_) return;
        track_->padSilence(stopTime);
        track_.reset();
    });
}

TrackMeter MicrophoneRecorder::meter() {
    return queue_.sync([this] { return heard_; });
}

bool MicrophoneRecorder::isOutOfSpace() {
    return queue_.sync([this] { return track_ && track_->isOutOfSpace(); });
}

void MicrophoneRecorder::startOnDefaultDevice() {
    // A start on a running recorder lets go of what it ran on first.
    tearDown();
    AudioHardware& hardware = services_.hardware;
    AudioObjectID device = noAudioObject;
    if (const AudioStatus status = hardware.defaultInputDevice(device); status != audioOK) {
        throw RecordingError::microphone("find the microphone", status);
    }
    if (device == noAudioObject) throw RecordingError::noMicrophone();
    // The listener is added only after the device runs, so a start that throws here has no
    // listener to undo.
    startDevice(device);

    std::weak_ptr<MicrophoneRecorder*> weak = self_;
    AudioListenerID listener = 0;
    const AudioStatus status = hardware.addListener(
        AudioHardware::Property::defaultInputDevice,
        [this](std::function<void()> work) { control_.async(std::move(work)); },
        [weak] {
            if (const auto self = weak.lock()) (*self)->followDefaultDevice();
        },
        listener);
    // Without the listener the recorder stays on this device; the recording
    // itself goes on.
    if (status == audioOK) listener_ = listener;
}

void MicrophoneRecorder::startDevice(AudioObjectID device) {
    AudioHardware& hardware = services_.hardware;
    std::vector<AudioObjectID> streams;
    if (const AudioStatus status = hardware.inputStreams(device, streams); status != audioOK) {
        throw RecordingError::microphone("list the input streams", status);
    }
    if (streams.empty()) throw RecordingError::noMicrophone();
    AudioStreamDescription description;
    if (const AudioStatus status = hardware.streamFormat(streams.front(), description); status != audioOK) {
        throw RecordingError::microphone("read the input format", status);
    }
    // The first input stream alone decides the format; the block below keeps its own copy and
    // checks each delivery against it.
    const std::optional<AudioFormat> format = description.format();
    if (!format) throw RecordingError::format();

    std::weak_ptr<MicrophoneRecorder*> weak = self_;
    IOProcID proc = 0;
    const AudioStatus created = hardware.createIOProc(
        device, queue_,
        [weak, format = *format](std::span<const DeviceBuffer> input, const AudioTimeStamp& time) {
            const auto self = weak.lock();
            if (!self) return;
            MicrophoneRecorder& recorder = **self;
            recordDeviceInput(input, time, format, recorder.services_.clock, recorder.heard_, recorder.track_.get());
        },
        proc);
    if (created != audioOK) throw RecordingError::microphone("add the reader", created);

    // Both fields are set together once the procedure exists and cleared together if the start
    // fails, so a later teardown does not destroy the same procedure twice.
    deviceID_ = device;
    procID_ = proc;
    if (const AudioStatus status = hardware.startDevice(device, proc); status != audioOK) {
        hardware.stopDevice(device, proc);
        hardware.destroyIOProc(device, proc);
        deviceID_ = noAudioObject;
        procID_.reset();
        throw RecordingError::microphone("start the device", status);
    }
}

void MicrophoneRecorder::followDefaultDevice() {
    // A notification queued before a teardown can run after it; without this check it would start
    // a device on a stopped recorder.
    if (!listener_) return;
    AudioObjectID device = noAudioObject;
    if (services_.hardware.defaultInputDevice(device) != audioOK) return;
    // Several quick changes can end where they began. Going from device 5 to 7 and back may queue
    // two notifications that both read 5, and capture then goes on without a break.
    if (device == deviceID_) return;
    // The old device is let go first, because startDevice overwrites the fields needed to stop it.
    releaseDevice();
    // A device that cannot be started leaves the recorder without one until
    // the next change; the track's meter shows that no buffers come.
    try {
        if (device != noAudioObject) startDevice(device);
    } catch (const RecordingError&) {
    }
}

void MicrophoneRecorder::releaseDevice() {
    if (deviceID_ == noAudioObject) return;
    if (procID_) {
        services_.hardware.stopDevice(deviceID_, *procID_);
        services_.hardware.destroyIOProc(deviceID_, *procID_);
    }
    deviceID_ = noAudioObject;
    procID_.reset();
}

void MicrophoneRecorder::tearDown() {
    // The listener goes even when no device is held, as after a switch that failed, since it could
    // still start one.
    if (listener_) {
        services_.hardware.removeListener(AudioHardware::Property::defaultInputDevice, *listener_);
        listener_.reset();
    }
    releaseDevice();
}

}  // namespace tovira
