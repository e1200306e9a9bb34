/*
 * Drives a CallRecorder through starting, stopping, sleep, quitting and failures, with faked
 * devices, permissions and sounds but a MeetingStore that writes to a temporary directory. Time
 * moves when a test advances the manual clock, while work done on background threads returns
 * through the main queue and has to be waited for. A typical test therefore sets up the fakes,
 * starts, advances the clock, stops, waits for a result and then reads the record back from the
 * store. Finished meetings arrive in `queued`, which also tells the tests that the final save is
 * over.
 */
#include "calls/call_recorder.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/recording_error.h"
#include "base/defaults.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/fake/fake_permissions.h"
#include "platform/fake/fake_sleep_notifications.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

using Status = RecordingPermissions::Status;
using Authorization = Permissions::CaptureAuthorization;

constexpr AudioObjectID microphoneDevice = 1;
constexpr std::int32_t ownPID = 500;

class CallRecorderTest : public ::testing::Test {
protected:
    // A default input exists before any recorder is built, so a plain start finds a microphone.
    // The test for a missing microphone takes it away and must put it back.
    CallRecorderTest() {
        hardware.addDevice(microphoneDevice, "Microphone", {{48000, 1, SampleKind::float32, true}});
        hardware.setDefaultInputDevice(microphoneDevice);
    }

    // The recorder is made once the test has set the stage.
    CallRecorder& recorder() {
        // Later calls return the same recorder, so its state carries over between the recordings
        // of one test. Changes a test makes to the fakes afterwards still reach it, as the failure
        // cases rely on.
        if (!recorder_) {
            recorder_ = std::make_unique<CallRecorder>(CallRecorder::Services{
                .store = store,
                .enqueue = [this](const Uuid& id) { queued.push_back(id); },
                .permissions = permissions,
                .capture = {hardware, files, converters, clock, Logger(log, "recording")},
                .processes = AudioProcessList(hardware, ownPID),
                .sounds = sounds,
                .sleep = sleep,
                .main = main,
                .calendar = calendar,
                .log = log,
            });
        }
        return *recorder_;
    }

    // Serves the main queue, as work comes back from the background, until
    // `done` holds.
    void until(const std::function<bool()>& done) {
        while (!done()) ASSERT_TRUE(main.waitForPosted(10)) << "nothing came back";
    }
    // Permission checks and track starts come back through the main queue, so start() returns
    // before anything records. The wait relies on isStarting being set by then. A failed assertion
    // here leaves just this helper, and the test body goes on.
    void startRecording() {
        recorder().start();
        until([&] { return !recorder().isStarting().get(); });
        ASSERT_TRUE(recorder().isRecording()) << recorder().errorText()->value_or("");
    }
    // Lets the monitor tick `count` times more, 100 ms apart. Every tick
    // sets the levels; a tick whose reading came back while the clock was
    // being advanced has already run, so the wait is for the levels, not
    // for one more post.
    void tick(int count = 1) {
        int ticks = 0;
        const Connection counting = recorder().levels().observe([&](const TrackLevels&) { ++ticks; });
        for (int index = 0; index < count; ++index) {
            // Read before the clock moves, so that a tick running inside advance() is counted.
            // Read afterwards, it would make the loop wait for a tick that is not yet due.
            const int before = ticks;
            main.advance(RecordingMonitor::period);
            until([&] { return ticks > before; });
        }
    }
    // Stops and waits until the meeting is queued.
    void stopRecording() {
        // Growth is compared rather than emptiness, so the helper also works after earlier
        // meetings were queued. Use it for recordings of at least three seconds: a shorter one is
        // never queued and the wait would fail.
        const std::size_t before = queued.size();
        ASSERT_TRUE(recorder().stop());
        until([&] { return queued.size() > before; });
    }

    // Built from the id alone, without looking at the disk, so a test can also check that the
    // folder is absent.
    std::filesystem::path folder(const Uuid& id) const { return store.rootDirectory() / id.text(); }
    std::vector<std::string> plays() const {
        std::vector<std::string> played;
        for (const std::string& call : soundPlayer.calls()) {
            // Five characters are cut with the prefix: "play record-start" becomes "record-start".
            // Other calls to the player are left out, so tests compare just the cues, in order.
            if (call.starts_with("play ")) played.push_back(call.substr(5));
        }
        return played;
    }

    // Members are built in this order and destroyed in reverse. The directory comes first so that
    // it outlives the store and the recorder that write into it.
    testing::TempDir dir;
    ManualClock clock{Date{800'000'000}};
    // Built on `clock`, which must come before it. Advancing this queue moves the clock and runs
    // what falls due; advancing the clock alone runs nothing.
    ManualMainQueue main{clock};
    FakeAudioHardware hardware;
    SndfileAudioFile files;
    SoxrAudioConverter converters;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    FakePermissions system;
    Signal<> becameActive;
    RecordingPermissions permissions{system, becameActive};
    Defaults defaults;
    FakeSoundPlayer soundPlayer{{"record-start", "record-stop"}};
    SoundCuePlayer sounds{defaults, soundPlayer};
    FakeSleepNotifications sleep;
    // Atomic because a test sets it on the main thread while a save may be running on another. It
    // stands before the store, whose rename step reads it.
    std::atomic<bool> failSaves{false};
    MeetingStore store{dir / "Meetings", files,
                       MeetingStoreOptions{.renameStep = [this](const auto& from, const auto& to) {
                           // The step reports 0 or an errno value. When it fails on purpose
                           // nothing is moved, so the record saved earlier stays readable under
                           // its old content.
                           if (failSaves) return EIO;
                           return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
                       }}};
    // A fixed locale and time zone keep the results independent of the machine that runs the
    // tests.
    Calendar calendar{"uk_UA", "UTC"};
    std::vector<Uuid> queued;

private:
    // Last in the class, so it is destroyed first, while `queued` and the services it was given
    // still exist.
    std::unique_ptr<CallRecorder> recorder_;
};

TEST_F(CallRecorderTest, RecordsTwoTracksIntoANewMeetingAndQueuesItWhenStopped) {
    startRecording();
    const Uuid id = *recorder().meetingID().get();
    const std::optional<Meeting> recording = store.meeting(id);
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->stage, ProcessingStage::recording);
    // The record is in the store from the start of the recording, still without a duration. If the
    // final save never happens, this is the form that stays behind.
    EXPECT_EQ(recording->duration, 0);
    EXPECT_EQ(recording->language, "uk");
    EXPECT_EQ(recording->createdAt, clock.now());
    EXPECT_EQ(recording->audioFileName, std::nullopt);
    EXPECT_EQ(recorder().startedAt().get(), clock.now());
    EXPECT_EQ(plays(), std::vector<std::string>{"record-start"});

    main.advance(5);
    stopRecording();
    EXPECT_FALSE(recorder().isRecording());
    // The id outlives the stop, so the finished meeting can still be found through the recorder.
    EXPECT_EQ(recorder().meetingID().get(), id);
    EXPECT_EQ(queued, std::vector<Uuid>{id});
    const std::optional<Meeting> saved = store.meeting(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->stage, ProcessingStage::saved);
    EXPECT_DOUBLE_EQ(saved->duration, 5);
    EXPECT_TRUE(std::filesystem::exists(folder(id) / "me.caf"));
    EXPECT_TRUE(std::filesystem::exists(folder(id) / "others.caf"));
    EXPECT_EQ(plays(), (std::vector<std::string>{"record-start", "record-stop"}));
    EXPECT_EQ(recorder().notice().get(), std::nullopt);
}

TEST_F(CallRecorderTest, ARecordingShorterThanThreeSecondsIsDropped) {
    struct Case {
        double seconds;
        const char* notice;
    };
    // Three seconds exactly are kept; anything below is dropped. The notice rounds to whole
    // seconds but never below one: 2.4 reads 2, 2.6 reads 3, and 0.2 reads 1 rather than 0.
    for (const Case& c : {Case{2.4, "Запис на 2 с не збережено: надто короткий"},
                          Case{2.6, "Запис на 3 с не збережено: надто короткий"},
                          Case{0.2, "Запис на 1 с не збережено: надто короткий"}, Case{3.0, nullptr}}) {
        SCOPED_TRACE(c.seconds);
        // One recorder serves all the cases. A queued id or a notice left from the case before
        // would end the wait below at once.
        queued.clear();
        recorder().clearNotice();
        startRecording();
        const Uuid id = *recorder().meetingID().get();
        main.advance(c.seconds);
        recorder().stop();
        // Either outcome ends the wait: a dropped recording gives a notice and is not queued, a
        // kept one is queued without a notice. That is why stopRecording() does not fit here.
        until([&] { return recorder().notice().get() || !queued.empty(); });
        if (c.notice) {
            EXPECT_EQ(recorder().notice().get(), std::string(c.notice));
            EXPECT_FALSE(store.meeting(id));
            EXPECT_FALSE(std::filesystem::exists(folder(id)));
            EXPECT_TRUE(queued.empty());
        } else {
            EXPECT_EQ(queued, std::vector<Uuid>{id});
            EXPECT_EQ(store.meeting(id)->stage, ProcessingStage::saved);
        }
    }
}

TEST_F(CallRecorderTest, AWallClockSetBackDoesNotShortenTheRecording) {
    startRecording();
    const Uuid id = *recorder().meetingID().get();
    main.advance(60);
    // Measured by the wall clock, the recording would now last 60 - 3600 = -3540 s and be dropped
    // as too short. The mark and the duration must both still say 60.
    clock.setNow(clock.now().adding(-3600));
    EXPECT_EQ(recorder().addBookmark(), 60);
    recorder().stop();
    until([&] { return !queued.empty(); });
    EXPECT_EQ(recorder().notice().get(), std::nullopt);
    EXPECT_DOUBLE_EQ(store.meeting(id)->duration, 60);
}

TEST_F(CallRecorderTest, AFailedSaveOfTheFinishedMeetingIsToldKeepsItsAudioAndLeavesItToTheNextLaunch) {
    startRecording();
    const Uuid id = *recorder().meetingID().get();
    main.advance(10);
    // Set after the start, so that the record in stage recording is already saved and just the
    // final save fails.
    failSaves = true;
    recorder().stop();
    until([&] { return recorder().saveError().get().has_value(); });
    // Not queued: the processing queue would save its stages onto the
    // record still in stage recording with no duration.
    EXPECT_TRUE(queued.empty());
    EXPECT_NE(recorder().saveError()->value().find("Не вдалося зберегти зустріч."), std::string::npos);
    // Not a notice that goes by itself.
    EXPECT_EQ(recorder().notice().get(), std::nullopt);
    const std::optional<CallRecorder::UnsavedStop> unsaved = recorder().unsavedStop(id);
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(recorder().unsavedStops()->size(), 1u);
    EXPECT_DOUBLE_EQ(unsaved->duration, 10);
    // The same text is kept with the unsaved stop, so the reason is still there after
    // clearSaveError().
    EXPECT_EQ(unsaved->reason, recorder().saveError().get());
    EXPECT_TRUE(log->contains(LogLevel::error, "Could not save the finished meeting"));
    EXPECT_EQ(store.meeting(id)->stage, ProcessingStage::recording);
    EXPECT_TRUE(std::filesystem::exists(folder(id) / "me.caf"));
    EXPECT_TRUE(std::filesystem::exists(folder(id) / "others.caf"));

    // Shown, it stays among the unsaved stops until the next launch repairs it.
    recorder().clearSaveError();
    failSaves = false;
    startRecording();
    main.advance(5);
    stopRecording();
    EXPECT_EQ(recorder().saveError().get(), std::nullopt);
    EXPECT_EQ(recorder().unsavedStops()->size(), 1u);
    // The second recording was saved, so the one remaining entry must belong to the first.
    EXPECT_FALSE(recorder().unsavedStop(*recorder().meetingID().get()));
    EXPECT_EQ(queued, std::vector<Uuid>{*recorder().meetingID().get()});

    // The next launch's store gives it its duration back from the tracks, as
    // a saved meeting, which the processing queue takes up at its start.
    const MeetingStore relaunched(store.rootDirectory(), files);
    // Nothing else is called on the new store before this, so opening the folder is enough to
    // bring about the repair.
    const std::optional<Meeting> repaired = relaunched.meeting(id);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->stage, ProcessingStage::saved);
    // A tolerance, because this duration is worked out from the audio and not taken from the
    // clock.
    EXPECT_NEAR(repaired->duration, 10, 0.05);
    EXPECT_TRUE(repaired->segments.empty());
}

TEST_F(CallRecorderTest, AMicrophoneNeverAskedIsAskedOnceAndARefusalCreatesNoMeeting) {
    // The first value makes the recorder ask, the second is the answer the fake will give.
    system.microphone = Authorization::notDetermined;
    system.microphoneGrants = false;
    recorder().start();
    until([&] { return !recorder().isStarting().get(); });
    EXPECT_EQ(system.microphoneRequests, 1);
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_EQ(recorder().errorText().get(), RecordingError::microphoneDenied().description());
    EXPECT_EQ(recorder().meetingID().get(), std::nullopt);
    EXPECT_TRUE(store.meetings()->empty());
    // Neither a record nor a folder may remain from the refused start.
    EXPECT_TRUE(std::filesystem::is_empty(store.rootDirectory()));
}

TEST_F(CallRecorderTest, AMicrophoneAllowedWhenAskedRecords) {
    system.microphone = Authorization::notDetermined;
    startRecording();
    EXPECT_EQ(system.microphoneRequests, 1);
}

TEST_F(CallRecorderTest, OtherAppsNeverAskedAreAskedBeforeTheMeetingIsMade) {
    // With this value the start sends a request for the other apps, and with answersAtOnce off the
    // request stays open until the test answers it.
    system.preflight = 2;
    system.answersAtOnce = false;
    recorder().start();
    // The request waits on a background thread, which posts nothing meanwhile.
    while (system.pendingRequests() == 0) std::this_thread::yield();
    EXPECT_TRUE(store.meetings()->empty());
    // Changed before the answer is given: once answered, the background thread may check again and
    // must then find the new value.
    system.preflight = 0;
    system.answer(true);
    until([&] { return !recorder().isStarting().get(); });
    EXPECT_TRUE(recorder().isRecording());
    EXPECT_EQ(store.meetings()->size(), 1u);
}

TEST_F(CallRecorderTest, DeniedOtherAppsRecordTheMicrophoneAloneAndSaySo) {
    system.preflight = 1;
    startRecording();
    const Uuid id = *recorder().meetingID().get();
    // The start can be over before the problem is published, so it needs a wait of its own.
    until([&] { return !recorder().problems()->empty(); });
    EXPECT_EQ(recorder().problems().get(), std::vector<RecordingProblem>{RecordingProblem::othersNotAllowed});
    EXPECT_TRUE(log->contains("Recording problems: othersNotAllowed"));
    main.advance(4);
    stopRecording();
    EXPECT_TRUE(std::filesystem::exists(folder(id) / "me.caf"));
    EXPECT_FALSE(std::filesystem::exists(folder(id) / "others.caf"));
    EXPECT_TRUE(hardware.taps().empty());
}

TEST_F(CallRecorderTest, AFailedTrackStartDiscardsTheMeeting) {
    struct Case {
        const char* name;
        std::function<void(FakeAudioHardware&)> arrange;
        std::string error;
    };
    // Each case breaks one step and names the error expected for it. The code 7 given to the fake
    // has to come back in the error's text.
    const std::vector<Case> cases = {
        {"the other apps' capture", [](auto& hw) { hw.fail(FakeAudioHardware::Step::createProcessTap, 7); },
         RecordingError::coreAudio("create the tap", 7).description()},
        {"no microphone", [](auto& hw) { hw.setDefaultInputDevice(noAudioObject); },
         RecordingError::noMicrophone().description()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(hardware);
        recorder().start();
        until([&] { return !recorder().isStarting().get(); });
        EXPECT_FALSE(recorder().isRecording());
        EXPECT_EQ(recorder().meetingID().get(), std::nullopt);
        EXPECT_TRUE(store.meetings()->empty());
        EXPECT_TRUE(std::filesystem::is_empty(store.rootDirectory()));
        // Whatever had been set up before the failing step must be taken down again, on the
        // hardware as well as in the store.
        EXPECT_TRUE(hardware.taps().empty());
        EXPECT_TRUE(hardware.ioProcs().empty());
        EXPECT_EQ(recorder().errorText().get(), c.error);
        // Both arrangements are undone after each case, whichever was made, because the next case
        // uses the same hardware.
        hardware.fail(FakeAudioHardware::Step::createProcessTap, audioOK);
        hardware.setDefaultInputDevice(microphoneDevice);
    }
}

TEST_F(CallRecorderTest, AStartWhileStartingOrRecordingChangesNothing) {
    recorder().start();
    recorder().start();
    // While a start is under way, toggle must neither cancel it nor begin another.
    recorder().toggle();
    until([&] { return !recorder().isStarting().get(); });
    recorder().start();
    // Runs anything the ignored calls may have posted, so a second meeting would show up in the
    // count below.
    main.drain();
    EXPECT_TRUE(recorder().isRecording());
    EXPECT_EQ(store.meetings()->size(), 1u);
    EXPECT_EQ(recorder().errorText().get(), std::nullopt);
}

TEST_F(CallRecorderTest, SleepStopsARecordingLikeTheStopButton) {
    sleep.goToSleep();
    main.drain();
    EXPECT_TRUE(store.meetings()->empty());
    // Without a recording nothing holds the machine's sleep.
    EXPECT_EQ(sleep.holds(), 0);
    startRecording();
    const Uuid id = *recorder().meetingID().get();
    EXPECT_EQ(sleep.holds(), 1);
    // The machine may sleep only once the meeting is saved and queued.
    std::optional<ProcessingStage> stageAtRelease;
    std::vector<Uuid> queuedAtRelease;
    // The state is copied at the moment of release; read afterwards, it would look the same
    // whichever came first. The callback writes to locals of this test, so the hold has to be
    // released before the body ends.
    sleep.onRelease = [&] {
        stageAtRelease = store.meeting(id)->stage;
        queuedAtRelease = queued;
    };
    main.advance(4);
    sleep.goToSleep();
    // Recording ends at once, while the hold stays until the save has come back from the
    // background.
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_EQ(sleep.holds(), 1);
    until([&] { return !queued.empty(); });
    EXPECT_EQ(sleep.holds(), 0);
    EXPECT_EQ(stageAtRelease, ProcessingStage::saved);
    EXPECT_EQ(queuedAtRelease, std::vector<Uuid>{id});
    EXPECT_EQ(queued, std::vector<Uuid>{id});
    EXPECT_EQ(plays(), (std::vector<std::string>{"record-start", "record-stop"}));
    EXPECT_TRUE(log->contains("The Mac goes to sleep: stopping the recording"));
}

TEST_F(CallRecorderTest, StopBeforeQuitSavesEvenAShortRecordingWithoutQueueingIt) {
    bool done = false;
    // With nothing to stop, the callback runs before the call returns, without the main queue
    // being served.
    recorder().stopBeforeQuit([&] { done = true; });
    EXPECT_TRUE(done);
    startRecording();
    const Uuid id = *recorder().meetingID().get();
    // One second is below the limit for an ordinary stop, yet quitting keeps the recording and
    // shows no notice.
    main.advance(1);
    done = false;
    recorder().stopBeforeQuit([&] { done = true; });
    until([&] { return done; });
    const std::optional<Meeting> saved = store.meeting(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->stage, ProcessingStage::saved);
    EXPECT_DOUBLE_EQ(saved->duration, 1);
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(recorder().notice().get(), std::nullopt);
    EXPECT_EQ(plays(), std::vector<std::string>{"record-start"});
}

TEST_F(CallRecorderTest, BookmarksAreTitledByTheirTime) {
    EXPECT_EQ(recorder().addBookmark(), std::nullopt);
    startRecording();
    const Uuid id = *recorder().meetingID().get();
    // 75.25 s is one minute and 15.25 s. The title drops the fraction and reads 1:15, while the
    // stored time keeps it.
    main.advance(75.25);
    EXPECT_EQ(recorder().addBookmark(), 75.25);
    const std::vector<MeetingBookmark> bookmarks = store.meeting(id)->bookmarks;
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0].title, "Позначка 1:15");
    EXPECT_DOUBLE_EQ(bookmarks[0].time, 75.25);

    // Removes the meeting behind the recorder's back while it still records, so the mark has no
    // record to go to. The failure shows in the log and in the empty result.
    store.discard(id);
    EXPECT_EQ(recorder().addBookmark(), std::nullopt);
    EXPECT_TRUE(log->contains(LogLevel::error, "Could not keep the mark: Зустріч не знайдено."));
}

TEST_F(CallRecorderTest, ANewStartWaitsForThePreviousTracksToStop) {
    startRecording();
    const Uuid first = *recorder().meetingID().get();
    main.advance(4);
    // When the second meeting appears, the first one is already finished.
    std::optional<ProcessingStage> firstStageThen;
    const Connection watch = store.meetings().observe([&](const std::vector<Meeting>& meetings) {
        // Keeps the stage as it was when the second meeting first appeared; later notices must not
        // overwrite it.
        if (meetings.size() == 2 && !firstStageThen) firstStageThen = store.meeting(first)->stage;
    });
    // No wait between stop and start, so the new start meets tracks that are still being closed.
    recorder().stop();
    startRecording();
    EXPECT_EQ(firstStageThen, ProcessingStage::saved);
    EXPECT_EQ(queued, std::vector<Uuid>{first});
    EXPECT_NE(recorder().meetingID().get(), first);
}

TEST_F(CallRecorderTest, TheMonitorKeepsTheLatestEightyLevelPairsAndTheElapsedTime) {
    startRecording();
    // The first reading is let through before counting begins, so levelNotices covers exactly the
    // ticks asked for.
    until([&] { return recorder().history()->size() == 1; });
    int levelNotices = 0;
    const Connection watch = recorder().levels().observe([&](const TrackLevels&) { ++levelNotices; });
    // With the first reading this makes 200 pairs, far more than the history holds, so the oldest
    // must have been dropped.
    tick(199);
    EXPECT_EQ(levelNotices, 199);
    EXPECT_EQ(recorder().history()->size(), RecordingMonitor::historyLength);
    // 199 ticks of 0.1 s are 19.9 s, shown as 19 whole seconds.
    EXPECT_EQ(recorder().elapsed().get(), 19);
    // Nothing was delivered to either track.
    EXPECT_EQ(recorder().problems().get(), std::vector<RecordingProblem>{RecordingProblem::microphoneStopped});

    // The checks follow without a wait: history, elapsed time and problems are cleared by the time
    // stop() returns.
    recorder().stop();
    EXPECT_TRUE(recorder().history()->empty());
    EXPECT_EQ(recorder().elapsed().get(), 0);
    EXPECT_TRUE(recorder().problems()->empty());
}

}  // namespace
}  // namespace tovira
