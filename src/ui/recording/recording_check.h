#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture_services.h"
#include "audio/microphone_recorder.h"
#include "audio/recording_permissions.h"
#include "audio/system_audio_recorder.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "base/task.h"
#include "platform/sound_player.h"

namespace tovira {

// Tests, before a real call, that both tracks reach the application: the
// microphone ("me": the user says a few words) and the other applications'
// audio ("others": the check plays a short sound of its own into the default
// output, which that capture must hear). It drives a pair of recorders of its
// own, reads their meters every tenth of a second, keeps two decaying levels
// for the views, decides for each side whether it was heard, and stops.
// Nothing is written unless a microphone file is asked for. Main thread only;
// the recorders start and stop on a worker, as they block.
class RecordingCheck {
public:
    enum class Result {
        // Not being tested: no check yet, or stopped before it was decided.
        idle,
        waiting,
        heard,
        notHeard,
    };

    struct Levels {
        float me = 0;
        float others = 0;
        friend bool operator==(const Levels&, const Levels&) = default;
    };

    struct State {
        bool isRunning = false;
        // The shown level of each track, on the meter's 0 to 1 scale.
        Levels levels = {};
        Result me = Result::idle;
        Result others = Result::idle;
        // What kept the recorders from starting.
        std::optional<std::string> errorText = std::nullopt;
        // Seconds since the check began, as of its last tick.
        double elapsed = 0;
        // The shown levels of the last ticks, oldest first.
        std::vector<Levels> history = {};
        friend bool operator==(const State&, const State&) = default;
    };

    struct Options {
        bool microphone = true;
        bool otherApps = true;
        // A fixed length; none: until both sides are decided, at most `cap`.
        std::optional<double> seconds = std::nullopt;
        // Where the microphone track goes; none: nowhere.
        std::optional<std::filesystem::path> file = std::nullopt;
    };

    struct Services {
        CaptureServices capture;
        // The test sound comes from here, at its own volume.
        SoundPlayer& sounds;
        MainQueue& main;
    };

    // The test sound, one of the application's own.
    static constexpr const char* soundName = "glass";
    static constexpr double tickInterval = 0.1;
    static constexpr double soundDelay = 0.5;
    // A meter reading older than this is stale.
    static constexpr double freshness = 0.3;
    // -36 dB on the meter's scale.
    static constexpr float heardLevel = 0.4f;
    static constexpr float decayPerTick = 0.08f;
    // How long after the sound the other side may take to hear something.
    static constexpr double othersWindow = 3;
    static constexpr double cap = 20;
    static constexpr std::size_t historyLimit = 50;

    explicit RecordingCheck(Services services);
    ~RecordingCheck();
    RecordingCheck(const RecordingCheck&) = delete;
    RecordingCheck& operator=(const RecordingCheck&) = delete;

    const Observable<State>& state() const { return state_; }

    // One whole check; `ended` runs on the main thread once it has ended
    // (decided, timed out, failed or cancelled). Every outcome is in the state.
    // Callers run one check at a time.
    void run(Options options, std::function<void()> ended = {});
    // The setup screen's check, unless one is under way: asks first for the
    // permissions never asked, then tests the microphone when it is allowed
    // and the other applications unless they are denied.
    void start(RecordingPermissions& permissions);
    // Stops the check under way, at its next tick; a side still waiting
    // returns to idle. A start still asking for permissions leaves all idle.
    void cancel();

    // Seconds from host time `time` to `now`: infinite for 0 (never), 0 for
    // a time not before now.
    static double age(std::uint64_t time, std::uint64_t now);

private:
    struct Pass;
    enum class Question { microphone, otherApps, none };

    // Asks `question` and those after it, when never asked, then runs.
    void ask(std::shared_ptr<Pass> pass, RecordingPermissions& permissions, Question question);
    void startRecorders(std::shared_ptr<Pass> pass);
    void tick(std::shared_ptr<Pass> pass);
    void finish(std::shared_ptr<Pass> pass);
    // Runs `work` on a worker, then `then` on the main thread with what it
    // threw, unless this check is gone by then.
    void offMain(std::function<void()> work, std::function<void(std::exception_ptr)> then);

    Services services_;
    Observable<State> state_;
    MicrophoneRecorder microphone_;
    SystemAudioRecorder otherApps_;
    std::shared_ptr<Pass> pass_;
    // After the recorders: the work on them ends before they go.
    Task<void> work_;
    TimerHandle nextTick_;
    std::shared_ptr<RecordingCheck*> self_;
};

}  // namespace tovira
