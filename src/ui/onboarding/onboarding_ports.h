#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/track_meter.h"
#include "base/signal.h"
#include "models/model_package.h"
#include "models/model_purpose.h"
#include "models/model_readiness.h"
#include "records/transcript_segment.h"
#include "ui/onboarding/onboarding_state.h"

namespace tovira {

// What the first run asks of the long-lived objects, so that its window can
// be driven by the real ones in the application and scripted ones in tests.

// The meter's own microphone recorder. Start and stop block; the flow calls
// them off the main thread.
class MeterMicrophone {
public:
    virtual ~MeterMicrophone() = default;
    // Starts metering, without a track; throws when the device cannot start.
    virtual void start(std::uint64_t reference) = 0;
    virtual void stop() = 0;
    virtual TrackMeter meter() = 0;
};

// The model manager: the selected packages, where they stand, and their
// preparation. Main thread only.
class OnboardingModels {
public:
    virtual ~OnboardingModels() = default;
    virtual std::optional<ModelPackage> package(ModelPurpose purpose) const = 0;
    virtual ModelReadiness state(const std::string& packageID) const = 0;
    virtual double selectedProgress() const = 0;
    virtual std::int64_t selectedBytes() const = 0;
    // Starts the package's preparation, then calls `done` once its job, if
    // one runs, has ended.
    virtual void prepareAndWait(const ModelPackage& package, std::function<void()> done) = 0;
    // A use lease on a ready package: its folder. Throws when it cannot be had.
    virtual std::filesystem::path acquire(const ModelPackage& package) = 0;
    virtual void release(const ModelPackage& package) = 0;
    // Runs `changed` whenever the selection or a package's readiness changed.
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) const = 0;
};

// Transcribes the microphone track of a folder with the speech package in
// `modelFolder`; blocks, so it is called off the main thread; throws what
// the recognizer throws.
using TestTranscriber = std::function<std::vector<TranscriptSegment>(
    const ModelPackage& package, const std::filesystem::path& modelFolder, const std::filesystem::path& folder)>;

}  // namespace tovira

namespace tovira {

// The call recorder: whether a recording runs or is starting.
class OnboardingRecorder {
public:
    virtual ~OnboardingRecorder() = default;
    virtual bool isRecording() const = 0;
    virtual bool isStarting() const = 0;
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) const = 0;
};

// The dictation controller as the first run sees it.
class OnboardingDictation {
public:
    virtual ~OnboardingDictation() = default;
    virtual bool isEnabled() const = 0;
    virtual bool isTrusted() const = 0;
    virtual DictationKey key() const = 0;
    // The dictation key is held and the microphone listens.
    virtual bool isListening() const = 0;
    // Stores the setting and starts or stops listening for the key.
    virtual void setEnabled(bool enabled) = 0;
    virtual void requestAccessibility() = 0;
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) const = 0;
};

// The call watcher: call offers on or off, and held back while the first
// run shows.
class OnboardingCalls {
public:
    virtual ~OnboardingCalls() = default;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setPaused(bool paused) = 0;
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) const = 0;
};

}  // namespace tovira
