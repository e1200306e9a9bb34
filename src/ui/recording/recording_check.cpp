/*
 * Runs a sound check as a chain of steps across two threads: the recorders start and stop on a
 * worker through offMain, while the state, the ticks and the decisions stay on the main thread.
 * start asks for permissions and leads into run, run starts the recorders, and tick schedules
 * itself again until the pass is decided, cancelled or out of time, then hands over to finish. The
 * Pass travels with the callbacks, and cancel only sets its flag. offMain keeps a single task, so
 * each step begins only after the one before has completed.
 */
#include "ui/recording/recording_check.h"

#include <algorithm>
#include <limits>

#include "audio/recording_error.h"
#include "platform/audio_file.h"

namespace tovira {

namespace {

// The pointer must not be null, as rethrowing a null one is undefined. The two specific types are
// caught before std::exception, so their own description is used even if they derive from it.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RecordingError& e) {
        return e.description();
    } catch (const AudioFileError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

// One check from its start to its end; a later check gets a new one, so a
// stale tick or completion can tell it is no longer wanted.
struct RecordingCheck::Pass {
    Options options;
    std::function<void()> ended;
    bool cancelled = false;
    std::uint64_t start = 0;
    // When the test sound was played; 0 until then.
    std::uint64_t played = 0;
    // Cleared once the sound falls due, even if the player had none to give, so it is tried once
    // in a pass.
    bool soundDue = true;
};

RecordingCheck::RecordingCheck(Services services)
    : services_(std::move(services)),
      microphone_(services_.capture),
      otherApps_(services_.capture),
      self_(std::make_shared<RecordingCheck*>(this)) {}

RecordingCheck::~RecordingCheck() {
    // Goes first: it expires the weak pointers in pending completions and timers, so none of them
    // calls into a check that is being destroyed.
    self_.reset();
    nextTick_.cancel();
    work_ = Task<void>();
}

double RecordingCheck::age(std::uint64_t time, std::uint64_t now) {
    if (time == 0) return std::numeric_limits<double>::infinity();
    // Tested before the subtraction, because the times are unsigned and would wrap. It does
    // happen: tick reads the clock before the meters, so a buffer may be newer than its now.
    if (time >= now) return 0;
    return Clock::hostTimeToSeconds(Clock::hostTimeToNanos(now - time));
}

void RecordingCheck::offMain(std::function<void()> work, std::function<void(std::exception_ptr)> then) {
    work_ = Task<void>(
        services_.main, [work = std::move(work)](const CancelToken&) { work(); },
        [weak = std::weak_ptr<RecordingCheck*>(self_), then = std::move(then)](TaskResult<void> result) {
            if (weak.lock()) then(result.error());
        });
}

void RecordingCheck::cancel() {
    // pass_ stays set after a pass ends, so a late cancel merely flags a finished one.
    if (pass_) pass_->cancelled = true;
}

void RecordingCheck::start(RecordingPermissions& permissions) {
    // isRunning is set before the first question, so a second start is also ignored while
    // permissions are being asked.
    if (state_->isRunning) return;
    State state = state_.get();
    state.isRunning = true;
    state_.set(std::move(state));
    // Stands for the asking phase, so that cancel has something to flag; run replaces it with a
    // pass that carries the options.
    pass_ = std::make_shared<Pass>();
    ask(pass_, permissions, Question::microphone);
}

void RecordingCheck::ask(std::shared_ptr<Pass> pass, RecordingPermissions& permissions, Question question) {
    using Status = RecordingPermissions::Status;
    // One question at a time, each answer read back before the next.
    auto askThen = [&](std::function<void()> request, Question next) {
        // The reference is held until the answer comes, so the permissions must outlive the
        // question.
        offMain(std::move(request), [this, pass, &permissions, next](std::exception_ptr) {
            permissions.refresh();
            ask(pass, permissions, next);
        });
    };
    switch (question) {
        case Question::microphone:
            // With the microphone allowed and the other applications never asked, this falls
            // through to the second question and returns; its completion comes back with none and
            // goes on to the run.
            if (permissions.microphone().get() == Status::notAsked) {
                askThen([&permissions] { permissions.requestMicrophone(); }, Question::otherApps);
                return;
            }
            [[fallthrough]];
        case Question::otherApps:
            if (permissions.otherApps().get() == Status::notAsked) {
                askThen([&permissions] { permissions.requestOtherApps(); }, Question::none);
                return;
            }
            [[fallthrough]];
        case Question::none: break;
    }
    // If another pass took over while a question was open, this chain ends without touching the
    // state.
    if (pass != pass_) return;
    if (pass->cancelled) {
        state_.set(State{});
        return;
    }
    run({.microphone = permissions.microphone().get() == Status::allowed,
         .otherApps = permissions.otherApps().get() != Status::denied});
}

void RecordingCheck::run(Options options, std::function<void()> ended) {
    State state;
    state.isRunning = true;
    // A side left out is notHeard from the start rather than waiting, so tick does not wait for
    // it.
    state.me = options.microphone ? Result::waiting : Result::notHeard;
    state.others = options.otherApps ? Result::waiting : Result::notHeard;
    state_.set(std::move(state));

    pass_ = std::make_shared<Pass>(Pass{.options = std::move(options), .ended = std::move(ended)});
    // One reference for both recorders, and the moment from which the sound delay, the elapsed
    // time and the cap are counted.
    pass_->start = services_.capture.clock.hostTime();
    startRecorders(pass_);
}

void RecordingCheck::startRecorders(std::shared_ptr<Pass> pass) {
    offMain(
        [this, options = pass->options, reference = pass->start] {
            if (options.otherApps) otherApps_.start(std::nullopt, reference);
            if (!options.microphone) return;
            try {
                microphone_.start(options.file, reference);
            } catch (...) {
                // The other applications' recorder was started first, so a microphone that fails
                // must not leave it running.
                otherApps_.stop();
                throw;
            }
        },
        [this, pass](std::exception_ptr error) {
            if (!error) {
                tick(pass);
                return;
            }
            // Nothing runs: the failing recorder let go of what it had made.
            State failed;
            // A fresh State also clears isRunning, the levels and the history, which ends the
            // check without going through finish.
            failed.me = Result::notHeard;
            failed.others = Result::notHeard;
            failed.errorText = errorText(error);
            state_.set(std::move(failed));
            if (pass->ended) pass->ended();
        });
}

void RecordingCheck::tick(std::shared_ptr<Pass> pass) {
    if (pass->cancelled) {
        finish(pass);
        return;
    }
    const Options& options = pass->options;
    const std::uint64_t now = services_.capture.clock.hostTime();
    if (options.otherApps && pass->soundDue && age(pass->start, now) > soundDelay) {
        // Played into the default output, so the capture of everything the
        // machine plays hears it; the interface-sounds setting is not asked.
        if (Sound* sound = services_.sounds.sound(soundName)) {
            sound->setVolume(1);
            sound->play();
        }
        // Set even when no sound was found, so the window below still opens and the other side
        // gets decided.
        pass->played = now;
        pass->soundDue = false;
    }
    // Short reads on the recorders' delivery queues, which do little else.
    const TrackMeter me = microphone_.meter();
    const TrackMeter others = otherApps_.meter();

    State state = state_.get();
    auto fresh = [now](const TrackMeter& meter) { return age(meter.lastBuffer, now) < freshness ? meter.level : 0.0f; };
    // A shown level rises at once and falls by at most decayPerTick: 0.8 shown with a fresh
    // reading of 0.5 becomes 0.72. A stale meter counts as 0, so the level sinks to nothing.
    state.levels.me = std::max(fresh(me), std::max(state.levels.me - decayPerTick, 0.0f));
    state.levels.others = std::max(fresh(others), std::max(state.levels.others - decayPerTick, 0.0f));
    state.elapsed = age(pass->start, now);
    state.history.push_back(state.levels);
    if (state.history.size() > historyLimit) {
        state.history.erase(state.history.begin(), state.history.end() - historyLimit);
    }

    // Judged by the meter's own reading, as the decaying shown level would outlast the voice. Once
    // heard, the side is not judged again.
    if (state.me == Result::waiting && me.lastBuffer != 0 && me.level >= heardLevel && age(me.lastBuffer, now) < freshness) {
        state.me = Result::heard;
    }
    if (state.others == Result::waiting && pass->played != 0) {
        // Only sound later than the test sound counts, so audio captured before it decides
        // nothing.
        if (others.lastSound > pass->played) {
            state.others = Result::heard;
        } else if (age(pass->played, now) > othersWindow) {
            state.others = Result::notHeard;
        }
    }

    bool done = false;
    // Without a fixed length the check ends as soon as neither side waits. With one it runs on
    // even when both are decided, and a side still waiting at the end becomes notHeard.
    if (!options.seconds) {
        done = state.me != Result::waiting && state.others != Result::waiting;
    } else if (state.elapsed >= *options.seconds) {
        if (state.me == Result::waiting) state.me = Result::notHeard;
        if (state.others == Result::waiting) state.others = Result::notHeard;
        done = true;
    }
    // The cap also cuts a longer fixed length: with seconds at 30 the check ends at the first tick
    // past 20. Only the microphone needs settling here, as the other side is decided about 3.5
    // seconds in, by the sound delay and its window.
    if (!done && age(pass->start, now) > cap) {
        if (state.me == Result::waiting) state.me = Result::notHeard;
        done = true;
    }
    state_.set(std::move(state));

    if (done) {
        finish(pass);
        return;
    }
    nextTick_ = services_.main.after(tickInterval, [weak = std::weak_ptr<RecordingCheck*>(self_), pass] {
        if (auto self = weak.lock()) (*self)->tick(pass);
    });
}

void RecordingCheck::finish(std::shared_ptr<Pass> pass) {
    offMain(
        [this] {
            microphone_.stop();
            otherApps_.stop();
        },
        [this, pass](std::exception_ptr) {
            State state = state_.get();
            // A decided pass leaves no side waiting, so one that still waits was cut short by
            // cancel: it goes back to idle, not to notHeard.
            if (state.me == Result::waiting) state.me = Result::idle;
            if (state.others == Result::waiting) state.others = Result::idle;
            state.levels = {};
            // Cleared only after the recorders have stopped, so start cannot open them again while
            // they are closing.
            state.isRunning = false;
            state_.set(std::move(state));
            // Called after the state is published, so the callback reads the final outcome.
            if (pass->ended) pass->ended();
        });
}

}  // namespace tovira
