#include "calls/call_recorder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/recording_error.h"
#include "base/localized.h"
#include "records/default_meeting_title.h"
#include "records/meeting_storage_error.h"
#include "records/time_text.h"

namespace tovira {
namespace {

// The text the user reads for a failure of a start or of a save.
std::string failureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RecordingError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return storageFailureDescription(error);
    } catch (...) {
        return {};
    }
}

}  // namespace

// The stop of both track recorders, and what waits for its end on the main
// thread.
struct CallRecorder::Finishing::TrackStop {
    std::optional<Task<void>> task;
    bool stopped = false;
    std::vector<std::function<void()>> waiters;

    void finished() {
        stopped = true;
        for (auto& waiter : std::exchange(waiters, {})) waiter();
    }
};

struct CallRecorder::Monitoring {
    explicit Monitoring(RecordingMonitor judge) : judge(judge) {}

    RecordingMonitor judge;
    std::optional<Task<MonitorReading>> reading;
    TimerHandle pause;
};

CallRecorder::CallRecorder(Services services)
    : store_(services.store),
      enqueue_(std::move(services.enqueue)),
      permissions_(services.permissions),
      processes_(services.processes),
      sounds_(services.sounds),
      sleep_(services.sleep),
      main_(services.main),
      calendar_(services.calendar),
      log_(services.log, "recording"),
      microphone_(services.capture),
      others_(services.capture),
      self_(std::make_shared<CallRecorder*>(this)) {
    sleepObserver_ = services.sleep.willSleep().connect([this] {
        if (!isRecording()) return;
        log_.notice("The Mac goes to sleep: stopping the recording");
        stop();
    });
}

CallRecorder::~CallRecorder() {
    self_.reset();
    monitoring_.reset();
    starting_.reset();
    // Only the latest stop can still run; a finishing that outlives the
    // recorder must not keep it busy with the recorders.
    if (stopping_) stopping_->task.reset();
}

void CallRecorder::toggle() {
    if (isRecording()) {
        stop();
    } else {
        start();
    }
}

void CallRecorder::start() {
    if (isStarting_.get() || isRecording()) return;
    isStarting_.set(true);
    errorText_.set(std::nullopt);
    permissions_.refresh();
    if (permissions_.microphone().get() != RecordingPermissions::Status::notAsked) {
        afterMicrophoneAnswer();
        return;
    }
    askThen(&RecordingPermissions::requestMicrophone, &CallRecorder::afterMicrophoneAnswer);
}

void CallRecorder::afterMicrophoneAnswer() {
    if (permissions_.microphone().get() != RecordingPermissions::Status::allowed) {
        failStart(RecordingError::microphoneDenied().description());
        return;
    }
    if (permissions_.otherApps().get() != RecordingPermissions::Status::notAsked) {
        afterOtherAppsAnswer();
        return;
    }
    askThen(&RecordingPermissions::requestOtherApps, &CallRecorder::afterOtherAppsAnswer);
}

void CallRecorder::afterOtherAppsAnswer() {
    // An unknown status still records: only a refusal leaves the track out.
    const bool othersAllowed = permissions_.otherApps().get() != RecordingPermissions::Status::denied;
    // Both recordings use the same two track recorders.
    if (stopping_ && !stopping_->stopped) {
        whenStopped(stopping_, [this, othersAllowed] { createMeeting(othersAllowed); });
    } else {
        createMeeting(othersAllowed);
    }
}

void CallRecorder::createMeeting(bool othersAllowed) {
    const Clock& clock = main_.clock();
    std::string title = defaultMeetingTitle(clock.now(), calendar_);
    const Meeting meeting = Meeting::create(std::move(title), clock.now());
    try {
        store_.save(meeting);
    } catch (...) {
        const std::string message = failureMessage(std::current_exception());
        meetingID_.set(std::nullopt);
        try {
            store_.discard(meeting.id);
        } catch (const std::exception&) {
            // Nothing was recorded into it; the store repairs it at the next launch.
        }
        failStart(message);
        return;
    }
    meetingID_.set(meeting.id);
    startTracks(meeting, othersAllowed);
}

void CallRecorder::startTracks(const Meeting& meeting, bool othersAllowed) {
    const Clock& clock = main_.clock();
    const std::filesystem::path folder = store_.rootDirectory() / meeting.id.text();
    // Read together, so that the start time, the tracks' time zero and the
    // monitor's start-up grace are one instant.
    const std::uint64_t reference = clock.hostTime();
    const Date startTime = clock.now();
    startStep(
        [this, folder, reference, othersAllowed] {
            if (othersAllowed) others_.start(folder / othersTrackName, reference);
            try {
                microphone_.start(folder / microphoneTrackName, reference);
            } catch (...) {
                others_.stop();
                throw;
            }
        },
        [this, id = meeting.id, reference, startTime, othersAllowed](const TaskResult<void>& result) {
            if (!result.succeeded()) {
                meetingID_.set(std::nullopt);
                try {
                    store_.discard(id);
                } catch (const std::exception&) {
                    // The store repairs a meeting left in stage recording at the next launch.
                }
                failStart(failureMessage(result.error()));
                return;
            }
            reference_ = reference;
            sleepHold_ = sleep_.holdSleep();
            startedAt_.set(startTime);
            sounds_.playSoundCue(SoundCue::recordStart);
            monitoring_ = std::make_unique<Monitoring>(RecordingMonitor(reference, othersAllowed));
            monitorStep();
            isStarting_.set(false);
        });
}

void CallRecorder::failStart(const std::string& message) {
    errorText_.set(message);
    isStarting_.set(false);
}

void CallRecorder::askThen(void (RecordingPermissions::*request)() const, void (CallRecorder::*next)()) {
    startStep([this, request] { (permissions_.*request)(); },
              [this, next](const TaskResult<void>&) {
                  permissions_.refresh();
                  (this->*next)();
              });
}

void CallRecorder::startStep(std::function<void()> work, std::function<void(TaskResult<void>)> next) {
    starting_.emplace(
        main_, [work = std::move(work)](const CancelToken&) { work(); }, std::move(next));
}

std::optional<CallRecorder::Finishing> CallRecorder::stop() {
    std::optional<Finishing> finishing = endRecording();
    if (!finishing) return std::nullopt;
    sounds_.playSoundCue(SoundCue::recordStop);
    finishMeeting(*finishing);
    // The finishing now holds the machine's sleep alone; the caller's copy does not.
    finishing->sleepHold_.reset();
    return finishing;
}

std::optional<CallRecorder::Finishing> CallRecorder::endRecording() {
    if (!meetingID_.get() || !startedAt_.get()) return std::nullopt;
    Finishing finishing;
    finishing.meetingID_ = **meetingID_;
    startedAt_.set(std::nullopt);
    monitoring_.reset();
    levels_.publish({});
    history_.publish({});
    elapsed_.set(0);
    problems_.set({});
    finishing.duration_ = secondsSinceReference();
    finishing.sleepHold_ = std::move(sleepHold_);

    auto stop = std::make_shared<Finishing::TrackStop>();
    stop->task.emplace(
        main_,
        [this](const CancelToken&) {
            microphone_.stop();
            others_.stop();
        },
        [weak = std::weak_ptr<Finishing::TrackStop>(stop)](const TaskResult<void>&) {
            if (auto ended = weak.lock()) ended->finished();
        });
    stopping_ = stop;
    finishing.stop_ = std::move(stop);
    return finishing;
}

void CallRecorder::finishMeeting(const Finishing& finishing) {
    whenStopped(finishing.stop_, [this, id = finishing.meetingID_, duration = finishing.duration_,
                                  hold = finishing.sleepHold_]() mutable {
        // The machine may sleep once the meeting is finished, however that goes.
        const std::shared_ptr<SleepHold> finished = std::move(hold);
        if (duration < shortestKept) {
            const auto seconds = std::max<long long>(1, std::llround(duration));
            notice_.set(localized("Запис на %lld с не збережено: надто короткий", seconds));
            try {
                store_.discard(id);
            } catch (const std::exception& error) {
                log_.error("Could not remove a short recording: %s", storageFailureDescription(error).c_str());
            }
            return;
        }
        // Not queued when the save failed: the store still lists the record
        // in stage recording with no duration, and a processing queue that
        // found room again would save its stages onto that record; the next
        // launch's repair, which restores the duration from the tracks only
        // for a recording cut off, would then leave it at 0. That launch
        // repairs the record and queues it with every saved meeting.
        if (saveFinished(id, duration)) enqueue_(id);
    });
}

void CallRecorder::stopBeforeQuit(std::function<void()> done) {
    const std::optional<Finishing> finishing = endRecording();
    if (!finishing) {
        done();
        return;
    }
    whenStopped(finishing->stop_, [this, id = finishing->meetingID_, duration = finishing->duration_, done,
                                   hold = finishing->sleepHold_]() mutable {
        saveFinished(id, duration);
        hold.reset();
        done();
    });
}

bool CallRecorder::saveFinished(const Uuid& meetingID, double duration) {
    std::optional<Meeting> meeting = store_.meeting(meetingID);
    if (!meeting) return true;
    meeting->duration = duration;
    meeting->stage = ProcessingStage::saved;
    try {
        store_.save(*meeting);
    } catch (const std::exception& error) {
        // The record stays in stage recording with its tracks beside it,
        // which the store repairs at the next launch; the user is told now,
        // and the meeting is shown as stopped until then.
        const std::string message = storageFailureDescription(error);
        log_.error("Could not save the finished meeting: %s", message.c_str());
        std::vector<UnsavedStop> unsaved = unsavedStops_.get();
        unsaved.push_back({meetingID, duration, message});
        unsavedStops_.set(std::move(unsaved));
        saveError_.set(message);
        return false;
    }
    return true;
}

std::optional<CallRecorder::UnsavedStop> CallRecorder::unsavedStop(const Uuid& meetingID) const {
    for (const UnsavedStop& stop : unsavedStops_.get()) {
        if (stop.meetingID == meetingID) return stop;
    }
    return std::nullopt;
}

std::optional<double> CallRecorder::addBookmark() {
    if (!meetingID_.get() || !startedAt_.get()) return std::nullopt;
    const double time = secondsSinceReference();
    try {
        std::optional<Meeting> meeting = store_.meeting(**meetingID_);
        if (!meeting) throw MeetingStorageError::meetingNotFound();
        meeting->bookmarks.push_back({Uuid::random(), time, localized("Позначка %@", timeText(time))});
        store_.save(*meeting);
        return time;
    } catch (const std::exception& error) {
        log_.error("Could not keep the mark: %s", storageFailureDescription(error).c_str());
        return std::nullopt;
    }
}

void CallRecorder::whenStopped(const std::shared_ptr<Finishing::TrackStop>& stop, std::function<void()> then) {
    if (stop->stopped) {
        then();
        return;
    }
    stop->waiters.push_back([weak = std::weak_ptr<CallRecorder*>(self_), then = std::move(then)] {
        if (weak.lock()) then();
    });
}

void CallRecorder::monitorStep() {
    const bool checks = monitoring_->judge.isCheckingTick();
    monitoring_->reading.emplace(
        main_,
        [this, checks](const CancelToken&) {
            MonitorReading reading;
            reading.microphone = microphone_.meter();
            reading.others = others_.meter();
            if (checks) reading.otherPlaying = processes_.isOtherProcessPlayingAudio();
            reading.diskFull = microphone_.isOutOfSpace() || others_.isOutOfSpace();
            return reading;
        },
        // The task goes with the monitoring, so its result never reaches a
        // recording that ended.
        [this](const TaskResult<MonitorReading>& result) {
            if (!result.succeeded()) return;
            monitorTick(result.value());
            monitoring_->pause = main_.after(RecordingMonitor::period, [this] { monitorStep(); });
        });
}

void CallRecorder::monitorTick(const MonitorReading& reading) {
    const std::uint64_t now = main_.clock().hostTime();
    const RecordingMonitor::Tick tick = monitoring_->judge.tick(reading, now, levels_.get());

    levels_.publish(tick.levels);
    if (tick.appendsHistory) {
        std::vector<TrackLevels> history = history_.get();
        history.push_back(tick.levels);
        if (history.size() > RecordingMonitor::historyLength) {
            history.erase(history.begin(), history.end() - RecordingMonitor::historyLength);
        }
        history_.publish(std::move(history));
    }
    elapsed_.set(static_cast<std::int64_t>(secondsSinceReference(now)));

    if (tick.rebuildsTap) {
        log_.notice("Rebuilding the other apps' tap");
        others_.control().async([this] { others_.rebuildTap(); });
    }
    if (tick.problems != problems_.get()) {
        log_.notice("Recording problems: %s", rawValues(tick.problems).c_str());
        problems_.set(tick.problems);
    }
}

double CallRecorder::secondsSinceReference() const { return secondsSinceReference(main_.clock().hostTime()); }

double CallRecorder::secondsSinceReference(std::uint64_t now) const {
    if (now <= reference_) return 0;
    return Clock::hostTimeToSeconds(Clock::hostTimeToNanos(now - reference_));
}

}  // namespace tovira
