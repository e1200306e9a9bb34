/*
 * Supplies fakes for the objects the onboarding flow and session talk to, with answers set by the
 * test and calls counted or recorded. Longer work, such as a check run or a model preparation,
 * stays open until the test ends it, so the time in between can be examined. Setters that emit a
 * signal tell the observers, while writing a public field directly tells nobody. scriptedFlow
 * joins the checks and a microphone into a flow and gives the caller pointers to the checks.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <stdexcept>
#include <vector>

#include "base/observable.h"
#include "ui/onboarding/onboarding_check.h"
#include "ui/onboarding/onboarding_flow.h"
#include "ui/onboarding/onboarding_ports.h"

namespace tovira::testing {

// A check the test ends by hand: it records each run, and `finish` sets its
// end state and calls the run's completion.
class ScriptedCheck final : public OnboardingCheck {
public:
    const Observable<State>& state() const override { return state_; }
    // A track that was not asked for starts as notHeard, as there is nothing to wait for: with
    // microphone off and otherApps on, me is notHeard and others is waiting. A second run before
    // finish replaces the stored completion, and the first one is then never called.
    void run(Run run, std::function<void()> done) override {
        runs.push_back(run);
        done_ = std::move(done);
        State running;
        running.isRunning = true;
        running.me = run.microphone ? Result::waiting : Result::notHeard;
        running.others = run.otherApps ? Result::waiting : Result::notHeard;
        state_.set(running);
    }
    // Only counts. The run stays open until finish, which lets a test look at a check that is
    // cancelled but has not ended.
    void cancel() override { ++cancels; }

    // Judged by the stored completion, not by the published state, so setState does not change the
    // answer.
    bool isRunning() const { return static_cast<bool>(done_); }
    void setState(State state) { state_.set(std::move(state)); }
    // Ends the run with `end` (not running).
    void finish(State end) {
        end.isRunning = false;
        state_.set(std::move(end));
        // The completion is taken out and the member cleared before the call, so a completion that
        // starts another run does not lose the new one. The explicit null is needed because a
        // moved-from function need not be empty.
        auto done = std::move(done_);
        done_ = nullptr;
        if (done) done();
    }

    std::vector<Run> runs;
    int cancels = 0;

private:
    Observable<State> state_;
    std::function<void()> done_;
};

// A microphone that meters what the test sets; start may fail. Called on
// the flow's microphone queue.
class ScriptedMicrophone final : public MeterMicrophone {
public:
    void start(std::uint64_t reference) override {
        std::lock_guard lock(mutex);
        // The attempt is recorded before the failure is thrown, so starts and events include
        // failed attempts, while running stays false.
        ++starts;
        events.push_back("start");
        references.push_back(reference);
        if (failsToStart) throw std::runtime_error("no device");
        running = true;
    }
    void stop() override {
        std::lock_guard lock(mutex);
        ++stops;
        events.push_back("stop");
        running = false;
    }
    TrackMeter meter() override {
        std::lock_guard lock(mutex);
        // Lets a test see that the meter has been polled since it last looked.
        ++reads;
        return reading;
    }

    // Guards the fields shared between the microphone queue and the test. Take it when changing
    // reading while the meter may be running.
    std::mutex mutex;
    TrackMeter reading;
    bool failsToStart = false;
    bool running = false;
    int starts = 0;
    int stops = 0;
    int reads = 0;
    std::vector<std::uint64_t> references;
    std::vector<std::string> events;
};

// Packages and their readiness as the test sets them; a preparation is a
// job the test ends with `endJob`.
class ScriptedModels final : public OnboardingModels {
public:
    // An empty optional means that this machine has no package for the purpose.
    std::optional<ModelPackage> package(ModelPurpose purpose) const override {
        return purpose == ModelPurpose::speech ? speech : summary;
    }
    // An identifier that was never set reads as missing.
    ModelReadiness state(const std::string& packageID) const override {
        auto found = states.find(packageID);
        return found == states.end() ? ModelReadiness::missing() : found->second;
    }
    double selectedProgress() const override { return progress; }
    std::int64_t selectedBytes() const override { return bytes; }
    void prepareAndWait(const ModelPackage& package, std::function<void()> done) override {
        // Recorded before the readiness is looked at, so the list shows what was asked for, even
        // if the package was ready and done was called right away.
        prepared.push_back(package.id);
        if (state(package.id).is(ModelReadiness::Case::ready)) {
            done();
            return;
        }
        // The job is stored before the state changes, so an observer that reacts to the change can
        // already end it.
        jobs[package.id] = std::move(done);
        setState(package.id, ModelReadiness::downloading(0));
    }
    std::filesystem::path acquire(const ModelPackage& package) override {
        // Thrown before the lease is counted, so a failed acquire leaves nothing to give back. A
        // count of 0 means that acquires and releases are balanced.
        if (acquireFailure) throw *acquireFailure;
        ++leases[package.id];
        return "/models/" + package.id;
    }
    void release(const ModelPackage& package) override { --leases[package.id]; }
    Connection observe(std::function<void()> changed) const override { return changed_.connect(std::move(changed)); }

    void setState(const std::string& id, ModelReadiness readiness) {
        states.insert_or_assign(id, std::move(readiness));
        changed_.emit();
    }
    // Ends a running job with `outcome`.
    void endJob(const std::string& id, ModelReadiness outcome) {
        // The outcome is set first, so the completion sees the final readiness. The job is erased
        // before the completion runs, which may prepare the same package again. An identifier
        // without a job makes at() throw.
        setState(id, std::move(outcome));
        auto done = std::move(jobs.at(id));
        jobs.erase(id);
        done();
    }

    std::optional<ModelPackage> speech;
    std::optional<ModelPackage> summary;
    std::map<std::string, ModelReadiness> states;
    std::map<std::string, std::function<void()>> jobs;
    std::vector<std::string> prepared;
    std::map<std::string, int> leases;
    std::optional<std::runtime_error> acquireFailure;
    double progress = 0;
    std::int64_t bytes = 0;

private:
    // Mutable because observe is const but still has to connect to the signal.
    mutable Signal<> changed_;
};

inline ModelPackage package(std::string id, ModelPurpose purpose, std::int64_t bytes) {
    ModelPackage made;
    made.id = std::move(id);
    made.name = made.id;
    made.purpose = purpose;
    made.estimatedBytes = bytes;
    return made;
}

class ScriptedRecorder final : public OnboardingRecorder {
public:
    bool isRecording() const override { return recording; }
    bool isStarting() const override { return starting; }
    Connection observe(std::function<void()> changed) const override { return changed_.connect(std::move(changed)); }
    // Both flags change before the signal, so observers never see half of the change. The starting
    // flag comes first.
    void set(bool isStarting, bool isRecording) {
        starting = isStarting;
        recording = isRecording;
        changed_.emit();
    }
    bool recording = false;
    bool starting = false;

private:
    mutable Signal<> changed_;
};

class ScriptedDictation final : public OnboardingDictation {
public:
    bool isEnabled() const override { return enabled; }
    bool isTrusted() const override { return trusted; }
    DictationKey key() const override { return dictationKey; }
    bool isListening() const override { return listening; }
    // Tells the observers, unlike a test that writes enabled directly.
    void setEnabled(bool on) override {
        enabled = on;
        changed_.emit();
    }
    // Counts the request and leaves trusted as it is; the test grants trust by itself.
    void requestAccessibility() override { ++accessibilityRequests; }
    Connection observe(std::function<void()> changed) const override { return changed_.connect(std::move(changed)); }

    bool enabled = false;
    bool trusted = false;
    bool listening = false;
    DictationKey dictationKey = DictationKey::rightCommand;
    int accessibilityRequests = 0;

private:
    mutable Signal<> changed_;
};

class ScriptedCalls final : public OnboardingCalls {
public:
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool on) override {
        enabled = on;
        changed_.emit();
    }
    // Keeps the sequence, so a pause and the later resume can both be checked.
    void setPaused(bool on) override { paused.push_back(on); }
    Connection observe(std::function<void()> changed) const override { return changed_.connect(std::move(changed)); }

    bool enabled = true;
    std::vector<bool> paused;

private:
    mutable Signal<> changed_;
};

// A flow at the welcome step over scripted checks and microphone; `others`
// and `test` are set to its two checks.
inline std::unique_ptr<OnboardingFlow> scriptedFlow(MainQueue& main, NetworkMonitor& network, LoginItem& login,
                                                    const std::filesystem::path& temporary, ScriptedCheck*& others,
                                                    ScriptedCheck*& test, TestTranscriber transcribe) {
    auto othersMade = std::make_unique<ScriptedCheck>();
    auto testMade = std::make_unique<ScriptedCheck>();
    // The pointers are taken before ownership moves into the flow, and they are good only as long
    // as that flow lives.
    others = othersMade.get();
    test = testMade.get();
    return std::make_unique<OnboardingFlow>(OnboardingFlow::Services{.main = main,
                                                                     .network = network,
                                                                     .loginItem = login,
                                                                     .microphone = std::make_unique<ScriptedMicrophone>(),
                                                                     .othersCheck = std::move(othersMade),
                                                                     .test = std::move(testMade),
                                                                     .transcribe = std::move(transcribe),
                                                                     .temporary = temporary},
                                            OnboardingStep::welcome);
}

}  // namespace tovira::testing
