#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/observable.h"

namespace tovira {

// A two-track recording check as the first run drives it: the
// other-applications check and the five-second test each are one. The
// recording check of the recording screens stands behind it in the
// application; tests script it.
class OnboardingCheck {
public:
    enum class Result { idle, waiting, heard, notHeard };

    struct Levels {
        float me = 0;
        float others = 0;
        friend bool operator==(const Levels&, const Levels&) = default;
    };

    struct State {
        bool isRunning = false;
        Levels levels;
        Result me = Result::idle;
        Result others = Result::idle;
        // Why a capture failed to start; both sides are then not heard.
        std::optional<std::string> errorText;
        double elapsed = 0;
        // One pair per 0.1-second tick, the last 50, oldest first.
        std::vector<Levels> history;
        friend bool operator==(const State&, const State&) = default;
    };

    struct Run {
        bool microphone = false;
        bool otherApps = false;
        std::optional<double> duration;
        std::optional<std::filesystem::path> microphoneFile;
    };

    virtual ~OnboardingCheck() = default;

    virtual const Observable<State>& state() const = 0;
    // Runs the check on the main thread; `done` follows once it has ended,
    // also when it was cancelled. One run at a time.
    virtual void run(Run run, std::function<void()> done) = 0;
    // Ends the run at its next tick, as a cancelled task does.
    virtual void cancel() = 0;
};

}  // namespace tovira
