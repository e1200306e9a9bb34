/*
 * Fits the application's long-lived objects to the small interfaces that the first-run window
 * works with. The adapters forward calls and read signals with get(), so their callers see plain
 * values and learn of changes through observe(). Two classes implement OnboardingDictation, one
 * over a running controller and one over stored settings, and the page can't tell which it has.
 * The meter microphone owns its recorder; the others hold references, so the wrapped objects must
 * outlive them.
 */
#pragma once

#include <memory>

#include "audio/microphone_recorder.h"
#include "base/defaults.h"
#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "dictation/dictation_controller.h"
#include "models/model_manager.h"
#include "platform/accessibility.h"
#include "ui/onboarding/onboarding_ports.h"

namespace tovira {

// The first run's views of the application's own objects.

class ManagerOnboardingModels final : public OnboardingModels {
public:
    explicit ManagerOnboardingModels(ModelManager& models) : models_(models) {}
    std::optional<ModelPackage> package(ModelPurpose purpose) const override { return models_.package(purpose); }
    ModelReadiness state(const std::string& packageID) const override { return models_.state(packageID); }
    double selectedProgress() const override { return models_.selectedProgress(); }
    std::int64_t selectedBytes() const override { return models_.selectedBytes(); }
    // The callback is moved on to the manager, which decides when it runs; nothing is kept here.
    void prepareAndWait(const ModelPackage& package, std::function<void()> done) override {
        models_.prepareAndWait(package, std::move(done));
    }
    std::filesystem::path acquire(const ModelPackage& package) override { return models_.acquire(package); }
    void release(const ModelPackage& package) override { models_.release(package); }
    Connection observe(std::function<void()> changed) const override;

private:
    ModelManager& models_;
};

// Holds the recorder as const, so the first run can see whether a recording is starting or under
// way but has no means to begin or end one.
class RecorderOnboardingStatus final : public OnboardingRecorder {
public:
    explicit RecorderOnboardingStatus(const CallRecorder& recorder) : recorder_(recorder) {}
    bool isRecording() const override { return recorder_.isRecording(); }
    bool isStarting() const override { return recorder_.isStarting().get(); }
    Connection observe(std::function<void()> changed) const override;

private:
    const CallRecorder& recorder_;
};

// Enabled and paused are separate: setEnabled() follows the user's switch, while the window sets
// the pause for as long as it is open. Only a change of enabled is observed, so pausing by itself
// causes no new build.
class WatcherOnboardingCalls final : public OnboardingCalls {
public:
    explicit WatcherOnboardingCalls(CallWatcher& watcher) : watcher_(watcher) {}
    bool isEnabled() const override { return watcher_.isEnabled().get(); }
    void setEnabled(bool enabled) override { watcher_.setEnabled(enabled); }
    void setPaused(bool paused) override { watcher_.setPaused(paused); }
    Connection observe(std::function<void()> changed) const override {
        return watcher_.isEnabled().observe([changed = std::move(changed)](bool) { changed(); });
    }

private:
    CallWatcher& watcher_;
};

// The application's dictation controller: the first run's switch starts
// or stops its listening, and the try field hears the key it listens for.
class ControllerOnboardingDictation final : public OnboardingDictation {
public:
    // The controller is borrowed, so changes made here are changes to the application's own
    // dictation and outlast the window.
    explicit ControllerOnboardingDictation(DictationController& dictation) : dictation_(dictation) {}
    bool isEnabled() const override { return dictation_.isEnabled().get(); }
    bool isTrusted() const override { return dictation_.isTrusted().get(); }
    DictationKey key() const override { return dictation_.key().get(); }
    // Only the listening phase counts; in any other phase the pictured key is up.
    bool isListening() const override { return dictation_.phase().get().is(DictationPhase::Case::listening); }
    void setEnabled(bool enabled) override { dictation_.setEnabled(enabled); }
    void requestAccessibility() override { dictation_.requestAccessibility(); }
    Connection observe(std::function<void()> changed) const override;

private:
    DictationController& dictation_;
};

// The dictation settings as stored ("dictationEnabled", "dictationKey"),
// where no dictation controller listens for the key (no key events on this
// desktop, or no private folder to record into).
class StoredOnboardingDictation final : public OnboardingDictation {
public:
    StoredOnboardingDictation(Defaults& defaults, const Accessibility& accessibility)
        : defaults_(defaults), accessibility_(accessibility) {}
    // Dictation counts as off until a value has been stored.
    bool isEnabled() const override { return defaults_.boolValue("dictationEnabled").value_or(false); }
    bool isTrusted() const override { return accessibility_.isTrusted(); }
    // Only the exact text "rightOption" selects that key; a missing or unknown value falls back to
    // rightCommand, so there is always a key to show.
    DictationKey key() const override {
        return defaults_.stringValue("dictationKey") == "rightOption" ? DictationKey::rightOption
                                                                       : DictationKey::rightCommand;
    }
    // With no controller there is no phase to read, so the pictured key stays up and the notes
    // card keeps its plain border.
    bool isListening() const override { return false; }
    // Only writes the setting. The page hears of it through observe(), which watches the same key.
    void setEnabled(bool enabled) override { defaults_.set("dictationEnabled", Json(enabled)); }
    // There is no prompt to show: the X server accepts the key monitor or not.
    void requestAccessibility() override {}
    Connection observe(std::function<void()> changed) const override;

private:
    Defaults& defaults_;
    const Accessibility& accessibility_;
};

// The meter's microphone: a microphone recorder of its own.
class RecorderMeterMicrophone final : public MeterMicrophone {
public:
    // The services are taken by value and moved into the recorder, so the caller's copy isn't
    // needed afterwards.
    explicit RecorderMeterMicrophone(CaptureServices services) : recorder_(std::move(services)) {}
    void start(std::uint64_t reference) override { recorder_.start(std::nullopt, reference); }
    void stop() override { recorder_.stop(); }
    TrackMeter meter() override { return recorder_.meter(); }

private:
    // Held by value, so the recorder lives exactly as long as this adapter.
    MicrophoneRecorder recorder_;
};

}  // namespace tovira
