/*
 * Connects the first-run screens to the application's own objects. The constructor wraps those
 * objects in the adapters the onboarding expects and gathers them in services_, whose makeFlow
 * callback leads back to makeFlow() here. Each flow gets its own microphone meter and two separate
 * recording checks, run through an adapter that translates their requests, states and results. The
 * callbacks in services_ point back at this object, so it has to stay in place while they can be
 * called.
 */
#include "ui/onboarding/application_onboarding.h"

#include <utility>
#include <vector>

#include "audio/sound_cue.h"
#include "base/cancel_token.h"
#include "speech/call_transcriber.h"
#include "ui/recording/recording_check.h"

namespace tovira {

namespace {

// The recording check of the recording screens, as the first run drives it.
class RecordingCheckRun final : public OnboardingCheck {
public:
    explicit RecordingCheckRun(RecordingCheck::Services services) : check_(std::move(services)) {
        // Republishes each state of the check in the onboarding's own type. The callback holds
        // this object's address, so the object must not be moved once built.
        connection_ = check_.state().observe([this](const RecordingCheck::State& state) { state_.set(convert(state)); });
    }

    const Observable<State>& state() const override { return state_; }
    void run(Run run, std::function<void()> done) override {
        check_.run({.microphone = run.microphone,
                    .otherApps = run.otherApps,
                    .seconds = run.duration,
                    .file = run.microphoneFile},
                   std::move(done));
    }
    void cancel() override { check_.cancel(); }

private:
    // Converts by number, so both enums must give the same results the same values; a result added
    // to or moved in one has to be changed in the other too.
    static Result convert(RecordingCheck::Result result) { return static_cast<Result>(static_cast<int>(result)); }
    static State convert(const RecordingCheck::State& state) {
        State converted;
        converted.isRunning = state.isRunning;
        converted.levels = {state.levels.me, state.levels.others};
        converted.me = convert(state.me);
        converted.others = convert(state.others);
        converted.errorText = state.errorText;
        converted.elapsed = state.elapsed;
        for (const auto& pair : state.history) converted.history.push_back({pair.me, pair.others});
        return converted;
    }

    RecordingCheck check_;
    Observable<State> state_;
    // Declared last so that it is destroyed first, before the state and the check that its
    // callback works with.
    Connection connection_;
};

}  // namespace

// The adapters are built from objects_, and services_ takes them in turn, dereferencing
// dictation_. Members are initialized in the order the class declares them, so objects_ has to be
// declared first and services_ after the adapters. Without a dictation controller, the stored
// variant works from the defaults and accessibility objects instead.
ApplicationOnboarding::ApplicationOnboarding(Objects objects)
    : objects_(std::move(objects)),
      models_(objects_.models),
      recorder_(objects_.recorder),
      dictation_(objects_.dictation ? std::unique_ptr<OnboardingDictation>(
                                          std::make_unique<ControllerOnboardingDictation>(*objects_.dictation))
                                    : std::make_unique<StoredOnboardingDictation>(objects_.defaults,
                                                                                   objects_.accessibility)),
      calls_(objects_.calls),
      services_{.permissions = objects_.permissions,
                .recorder = recorder_,
                .models = models_,
                .dictation = *dictation_,
                .calls = calls_,
                .defaults = objects_.defaults,
                .playWelcome = [this] { objects_.soundCues.playSoundCue(SoundCue::welcome); },
                .becameActive = objects_.becameActive,
                .makeFlow = [this] { return makeFlow(); }} {}

std::unique_ptr<OnboardingFlow> ApplicationOnboarding::makeFlow() {
    // Called twice below, so that the check of the others' sound and the test recording do not
    // share a state or cancel each other.
    auto check = [this] {
        return std::make_unique<RecordingCheckRun>(
            RecordingCheck::Services{.capture = objects_.capture, .sounds = objects_.sounds, .main = objects_.main});
    };
    return std::make_unique<OnboardingFlow>(
        OnboardingFlow::Services{
            .main = objects_.main,
            .network = objects_.network,
            .loginItem = objects_.loginItem,
            .microphone = std::make_unique<RecorderMeterMicrophone>(objects_.capture),
            .othersCheck = check(),
            .test = check(),
            .transcribe =
                [speech = objects_.speech](const ModelPackage& package, const std::filesystem::path& modelFolder,
                                           const std::filesystem::path& folder) {
                    // Nothing else holds this token, so a transcription started here cannot be
                    // cancelled through it. The closure keeps its own copy of speech and does not
                    // use this object.
                    const CancelToken never;
                    return CallTranscriber{package, modelFolder}.transcribe(folder, speech, never);
                },
            .temporary = objects_.temporary},
        OnboardingStep::welcome);
}

}  // namespace tovira
