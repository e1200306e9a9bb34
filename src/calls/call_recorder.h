#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_process_list.h"
#include "audio/capture_services.h"
#include "audio/microphone_recorder.h"
#include "audio/recording_permissions.h"
#include "audio/sound_cue_player.h"
#include "audio/system_audio_recorder.h"
#include "base/calendar.h"
#include "base/date.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "base/signal.h"
#include "base/task.h"
#include "base/uuid.h"
#include "calls/recording_monitor.h"
#include "calls/recording_problem.h"
#include "platform/sleep_notifications.h"
#include "records/meeting_store.h"

namespace tovira {

// Records one meeting at a time as two aligned tracks in the meeting's
// folder: the microphone into "me.caf" and everything the machine plays into
// "others.caf". The meeting record exists, in stage recording, before any
// audio is captured; both track recorders start from one host-time
// reference; a monitor watches levels and problems every 100 ms while the
// recording lasts; a stopped meeting goes to the processing queue, or is
// dropped when it is shorter than 3 s. The machine going to sleep stops the
// recording.
//
// Lives on the main thread, where every observed property changes. The
// blocking starts and stops of the track recorders, the meter reads and the
// permission requests run in background tasks whose results come back on
// the main queue.
//
// Times within a recording (its duration, its bookmarks, the elapsed time
// shown) are measured on the host clock from the tracks' reference, which
// never runs backwards: a wall clock set back during a recording must not
// make a long recording look short and so delete it.
class CallRecorder {
public:
    // A recording shorter than this is not kept.
    static constexpr double shortestKept = 3;
    static constexpr const char* othersTrackName = "others.caf";
    static constexpr const char* microphoneTrackName = "me.caf";

    struct Services {
        MeetingStore& store;
        // Hands a finished meeting to the processing queue (its `enqueue`).
        std::function<void(const Uuid&)> enqueue;
        RecordingPermissions& permissions;
        // What the recorder's own two track recorders stand on.
        CaptureServices capture;
        // Asked about once a second whether another process plays.
        AudioProcessList processes;
        const SoundCuePlayer& sounds;
        SleepNotifications& sleep;
        MainQueue& main;
        // The calendar of the default meeting titles (appCalendar()).
        const Calendar& calendar;
        // Where the "recording" category writes.
        std::shared_ptr<LogSink> log;
    };

    // A recording that was stopped but whose meeting could not be saved as
    // stopped (a full disk): on disk it stays in stage recording beside its
    // tracks, which the next launch repairs into a saved meeting.
    struct UnsavedStop {
        Uuid meetingID;
        double duration = 0;
        // Why the save failed, as the store describes it.
        std::string reason;

        friend bool operator==(const UnsavedStop&, const UnsavedStop&) = default;
    };

    // A recording that ended: its meeting and how long it lasted. Its
    // finishing waits until both track recorders have stopped.
    class Finishing {
    public:
        const Uuid& meetingID() const { return meetingID_; }
        double duration() const { return duration_; }

    private:
        friend class CallRecorder;
        struct TrackStop;

        Uuid meetingID_;
        double duration_ = 0;
        std::shared_ptr<TrackStop> stop_;
        // The recording's hold on the machine's sleep, let go once the
        // meeting is finished.
        std::shared_ptr<SleepHold> sleepHold_;
    };

    explicit CallRecorder(Services services);
    // Waits for the track recorders, and drops what was still to be done
    // with their results.
    ~CallRecorder();
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;

    // When the running recording began, by the wall clock; present exactly
    // while a recording runs.
    const Observable<std::optional<Date>>& startedAt() const { return startedAt_; }
    // From the start request until both track recorders run or the start failed.
    const Observable<bool>& isStarting() const { return isStarting_; }
    // The meeting of the running or, after it ended, the latest recording;
    // none after a start that failed once its meeting was made.
    const Observable<std::optional<Uuid>>& meetingID() const { return meetingID_; }
    // Notify at every tick, changed or not.
    const Observable<TrackLevels>& levels() const { return levels_; }
    // The latest displayed levels, oldest first, at most 80 (about 16 s).
    const Observable<std::vector<TrackLevels>>& history() const { return history_; }
    // Whole seconds since the recording began.
    const Observable<std::int64_t>& elapsed() const { return elapsed_; }
    const Observable<std::vector<RecordingProblem>>& problems() const { return problems_; }
    // Why the last start failed; cleared when a start begins.
    const Observable<std::optional<std::string>>& errorText() const { return errorText_; }
    // A one-off notice for the main window.
    const Observable<std::optional<std::string>>& notice() const { return notice_; }
    // Why the latest stop could not save its meeting; cleared once shown.
    const Observable<std::optional<std::string>>& saveError() const { return saveError_; }
    // Every stop of this run whose meeting could not be saved, oldest first.
    const Observable<std::vector<UnsavedStop>>& unsavedStops() const { return unsavedStops_; }
    // The failed save of this meeting's stop, if it had one.
    std::optional<UnsavedStop> unsavedStop(const Uuid& meetingID) const;
    // The name of the application of the current call, kept here for the
    // views; written only by the call watcher.
    const Observable<std::optional<std::string>>& callApp() const { return callApp_; }

    bool isRecording() const { return startedAt_->has_value(); }

    void setCallApp(std::optional<std::string> name) { callApp_.set(std::move(name)); }
    // The main window has shown them.
    void clearErrorText() { errorText_.set(std::nullopt); }
    void clearNotice() { notice_.set(std::nullopt); }
    void clearSaveError() { saveError_.set(std::nullopt); }

    // The user's record button: stops a running recording, else starts one.
    void toggle();
    // Starts a recording, unless one runs or is starting. Failures are told
    // only through `errorText`.
    void start();
    // Ends the running recording with the record-stop sound, then finishes
    // its meeting. None when no recording runs.
    std::optional<Finishing> stop();
    // Ends the recording state at once and starts stopping the track
    // recorders; neither sound nor finishing. None when no recording runs.
    std::optional<Finishing> endRecording();
    // Once the track recorders have stopped: drops a recording shorter than
    // 3 s, else stores its duration, marks it saved and queues it; a meeting
    // whose save failed is left for the next launch to repair and queue.
    void finishMeeting(const Finishing& finishing);
    // For quitting: ends the recording, and once the track recorders have
    // stopped stores its duration with stage saved, then calls `done` (at
    // once when no recording runs; `saveError` then tells a failed save).
    // No sound, no 3 s rule, no queueing: the processing queue takes saved
    // meetings up at the next launch.
    void stopBeforeQuit(std::function<void()> done);
    // Marks the current moment of the running recording; its time in seconds
    // from the start, or none when no recording runs or the mark could not
    // be saved.
    std::optional<double> addBookmark();

private:
    struct Monitoring;

    // The steps of a start, each after the wait before it.
    void afterMicrophoneAnswer();
    void afterOtherAppsAnswer();
    void createMeeting(bool othersAllowed);
    void startTracks(const Meeting& meeting, bool othersAllowed);
    void failStart(const std::string& message);
    // Asks for a permission off the main thread; then, once it is answered,
    // reads the permissions afresh and goes on with `next`.
    void askThen(void (RecordingPermissions::*request)() const, void (CallRecorder::*next)());
    // Runs `work` off the main thread, then `next` on it.
    void startStep(std::function<void()> work, std::function<void(TaskResult<void>)> next);
    // Runs `then` on the main thread once the track stop has ended, unless
    // the recorder is gone by then.
    void whenStopped(const std::shared_ptr<Finishing::TrackStop>& stop, std::function<void()> then);
    // Stores the duration with stage saved; a failed save is told and kept
    // among the unsaved stops, and the meeting kept as it is on disk. False
    // only when the save failed (a meeting the store no longer has is no
    // failure).
    bool saveFinished(const Uuid& meetingID, double duration);

    // The monitor loop: a meter read off the main thread, a tick, 100 ms.
    void monitorStep();
    void monitorTick(const MonitorReading& reading);

    // Seconds since the reference, on the host clock, now or at `now`.
    double secondsSinceReference() const;
    double secondsSinceReference(std::uint64_t now) const;

    MeetingStore& store_;
    std::function<void(const Uuid&)> enqueue_;
    RecordingPermissions& permissions_;
    AudioProcessList processes_;
    const SoundCuePlayer& sounds_;
    SleepNotifications& sleep_;
    // Taken when a recording starts, so that its stop, which the machine's
    // sleep sets going, finishes before the machine sleeps.
    std::unique_ptr<SleepHold> sleepHold_;
    MainQueue& main_;
    const Calendar& calendar_;
    Logger log_;

    Observable<std::optional<Date>> startedAt_;
    Observable<bool> isStarting_{false};
    Observable<std::optional<Uuid>> meetingID_;
    Observable<TrackLevels> levels_;
    Observable<std::vector<TrackLevels>> history_;
    Observable<std::int64_t> elapsed_{0};
    Observable<std::vector<RecordingProblem>> problems_;
    Observable<std::optional<std::string>> errorText_;
    Observable<std::optional<std::string>> notice_;
    Observable<std::optional<std::string>> saveError_;
    Observable<std::vector<UnsavedStop>> unsavedStops_;
    Observable<std::optional<std::string>> callApp_;

    // The host time both tracks of the running recording start from.
    std::uint64_t reference_ = 0;

    MicrophoneRecorder microphone_;
    SystemAudioRecorder others_;

    // After the recorders, so that they go first and their work ends while
    // the recorders are there.
    std::optional<Task<void>> starting_;
    // The stop of the latest recording's track recorders; kept once ended.
    std::shared_ptr<Finishing::TrackStop> stopping_;
    std::unique_ptr<Monitoring> monitoring_;
    // Cleared first in the destructor: deferred work holds it weakly.
    std::shared_ptr<CallRecorder*> self_;
    Connection sleepObserver_;
};

}  // namespace tovira
