#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "audio/capture_services.h"
#include "audio/track_meter.h"
#include "base/main_queue.h"
#include "base/serial_queue.h"

namespace tovira {

class MicrophoneRecorder;

// The recorder of one dictation phrase: starts at once when made, on a queue
// of its own, so the key's handler never waits for the device. Completions
// come back on the main queue. Main thread only.
class PhraseMicrophone {
public:
    virtual ~PhraseMicrophone() = default;
    // Stops; `done` learns whether the recording had started.
    virtual void stop(std::function<void(bool started)> done) = 0;
    // The meter as it is now.
    virtual void readMeter(std::function<void(TrackMeter)> done) = 0;
};

// The default input device, written to the phrase file in the track format.
// The file is made private to the user (0600) before anything goes in.
class RecordingPhraseMicrophone final : public PhraseMicrophone {
public:
    RecordingPhraseMicrophone(CaptureServices services, MainQueue& main, const std::filesystem::path& file);
    // Waits for the queue's work, which stops the recorder.
    ~RecordingPhraseMicrophone() override;

    void stop(std::function<void(bool started)> done) override;
    void readMeter(std::function<void(TrackMeter)> done) override;

private:
    struct Shared;

    MainQueue& main_;
    std::shared_ptr<Shared> shared_;
    SerialQueue queue_{"Tovira.Dictation.Microphone", QualityOfService::userInitiated};
};

}  // namespace tovira
