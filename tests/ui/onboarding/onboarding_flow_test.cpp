/*
 * Tests the onboarding flow by itself, without session or view: downloads, microphone meter,
 * permission requests, the two checks, login item and offline flag. The clock is manual, but the
 * microphone and the recognizer answer through the main queue, so tests advance time where needed
 * and then pump the queue until a condition holds. A test recording takes its tracks from the
 * permissions, records the microphone into a folder of its own, has heard speech transcribed under
 * a model lease, and ends with that folder removed.
 */
#include "ui/onboarding/onboarding_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/recording_permissions.h"
#include "base/clock.h"
#include "base/main_queue.h"
#include "base/uuid.h"
#include "models/local_ai_error.h"
#include "onboarding_fakes.h"
#include "platform/fake/fake_login_item.h"
#include "platform/fake/fake_network_monitor.h"
#include "platform/fake/fake_permissions.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

using testing::ScriptedCheck;
using testing::ScriptedMicrophone;
using testing::ScriptedModels;
using Result = OnboardingCheck::Result;
using Status = RecordingPermissions::Status;
using TestText = OnboardingState::TestText;

// The flow is declared last and so destroyed first, while the queue, the fakes and the vectors its
// callbacks use still exist.
class OnboardingFlowTest : public ::testing::Test {
protected:
    OnboardingFlowTest() {
        auto microphoneMade = std::make_unique<ScriptedMicrophone>();
        auto othersMade = std::make_unique<ScriptedCheck>();
        auto testMade = std::make_unique<ScriptedCheck>();
        // Raw pointers are kept because the flow takes ownership of these three objects below.
        microphone = microphoneMade.get();
        others = othersMade.get();
        test = testMade.get();
        flow = std::make_unique<OnboardingFlow>(
            OnboardingFlow::Services{
                .main = main,
                .network = network,
                .loginItem = login,
                .microphone = std::move(microphoneMade),
                .othersCheck = std::move(othersMade),
                .test = std::move(testMade),
                .transcribe =
                    [this](const ModelPackage& package, const std::filesystem::path& modelFolder,
                           const std::filesystem::path& folder) {
                        // Written down before the failure is thrown, so a failed attempt appears
                        // in transcribed too.
                        transcribed.push_back(package.id + " " + modelFolder.string() + " " + folder.string());
                        if (transcriptionFails) throw std::runtime_error("recognizer broke");
                        return segments;
                    },
                .temporary = temporary.path(),
                .newID = [this] { return nextID.value_or(Uuid::random()); }},
            OnboardingStep::welcome);
        models.speech = testing::package("speech", ModelPurpose::speech, 600'000'000);
        models.summary = testing::package("summary", ModelPurpose::summary, 3'000'000'000);
    }

    // Sets both statuses directly, without going through a request.
    void allow(Status microphoneStatus, Status othersStatus) {
        permissions.setMicrophone(microphoneStatus);
        permissions.setOtherApps(othersStatus);
    }
    // The condition is checked first, so one that already holds returns at once; after that it is
    // looked at again only when something was posted to the main queue. The assertion leaves just
    // this helper: a timeout is recorded as a failure and the calling test goes on.
    void waitFor(const std::function<bool()>& done) {
        while (!done()) ASSERT_TRUE(main.waitForPosted(20));
    }
    // The age is in seconds and the host time in nanoseconds, so an age of 0.3 puts the last
    // buffer 300,000,000 ns before now.
    TrackMeter reading(float level, double age) {
        return {.level = level,
                .lastBuffer = clock.hostTime() - static_cast<std::uint64_t>(age * 1e9),
                .lastSound = 0};
    }
    // Takes the microphone's lock because its queue may be reading the meter at the same moment.
    void setReading(TrackMeter meter) {
        std::lock_guard lock(microphone->mutex);
        microphone->reading = meter;
    }
    // Builds an end state for finish. Results and error are set independently, so a run can end
    // with an error whatever it heard.
    OnboardingCheck::State ended(Result me, Result othersResult, std::optional<std::string> error = std::nullopt) {
        OnboardingCheck::State state;
        state.me = me;
        state.others = othersResult;
        state.errorText = std::move(error);
        state.elapsed = 5;
        return state;
    }

    ManualClock clock;
    ManualMainQueue main{clock};
    FakeNetworkMonitor network;
    FakeLoginItem login;
    FakePermissions fakePermissions;
    Signal<> becameActive;
    RecordingPermissions permissions{fakePermissions, becameActive};
    ScriptedModels models;
    ::tovira::testing::TempDir temporary;
    std::vector<TranscriptSegment> segments;
    bool transcriptionFails = false;
    const Uuid fixedID = *Uuid::parse("0A8E2B1C-3D4F-4A5B-8C6D-7E8F9A0B1C2D");
    // Empty means a random identifier for each folder. Setting it makes the folder name known
    // beforehand, so a test can create that folder first.
    std::optional<Uuid> nextID;
    std::vector<std::string> transcribed;
    ScriptedMicrophone* microphone = nullptr;
    ScriptedCheck* others = nullptr;
    ScriptedCheck* test = nullptr;
    std::unique_ptr<OnboardingFlow> flow;
};

TEST_F(OnboardingFlowTest, DownloadsOnePackageAtATimeSkipReadyOnesAndGoOnAfterAFailure) {
    flow->startDownloads(models);
    EXPECT_TRUE(flow->hasDownloads());
    EXPECT_EQ(models.prepared, std::vector<std::string>{"speech"});
    // The summary waits until the speech job has ended, failed or not.
    models.endJob("speech", ModelReadiness::failed("Немає мережі"));
    EXPECT_EQ(models.prepared, (std::vector<std::string>{"speech", "summary"}));
    models.endJob("summary", ModelReadiness::ready());
    // A run that ended is not started again; only a retry forgets it.
    flow->startDownloads(models);
    // Still two, although speech failed: a failure alone does not lead to another attempt.
    EXPECT_EQ(models.prepared.size(), 2u);
    flow->forgetDownloads();
    flow->startDownloads(models);
    // The new run begins with speech, which failed last time. Its job is open again, so nothing
    // follows it yet.
    EXPECT_EQ(models.prepared, (std::vector<std::string>{"speech", "summary", "speech"}));
}

TEST_F(OnboardingFlowTest, AReadySpeechPackageIsSkippedAndAMachineWithoutSummaryGetsOnlySpeech) {
    models.setState("speech", ModelReadiness::ready());
    flow->startDownloads(models);
    EXPECT_EQ(models.prepared, std::vector<std::string>{"summary"});

    // Readiness belongs to each models object. Speech is ready in models but was never set in
    // small, so it is prepared here, and the absent summary package adds nothing.
    ScriptedModels small;
    small.speech = models.speech;
    flow->forgetDownloads();
    flow->startDownloads(small);
    EXPECT_EQ(small.prepared, std::vector<std::string>{"speech"});
}

TEST_F(OnboardingFlowTest, TheMeterRisesAtOnceFallsBy008ATickAndCountsOnlyFreshBuffers) {
    setReading(reading(0.6f, 0));
    flow->setMeterRunning(true);
    // A second switch-on changes nothing, which is why starts stays at 1 below.
    flow->setMeterRunning(true);
    waitFor([&] { return flow->micLevel().get() == 0.6f; });
    EXPECT_EQ(microphone->starts, 1);
    // The microphone gets the host time at its start; the manual clock has not moved since.
    EXPECT_EQ(microphone->references, std::vector<std::uint64_t>{clock.hostTime()});

    // A buffer 0.3 s old is stale; the shown level falls by 0.08 a tick to 0.
    setReading(reading(0.9f, 0.3));
    std::vector<float> shown;
    // From 0.6 the level goes 0.52, 0.44 and so on down to 0.04 after seven ticks, and the eighth
    // stops at 0 instead of going below it. The bound of nine leaves one tick to spare.
    for (int tick = 0; tick < 9; ++tick) {
        const int reads = microphone->reads;
        const float before = flow->micLevel().get();
        main.advance(OnboardingFlow::meterInterval);
        // Waiting for the read alone would be too early, as the new level reaches the main queue
        // only after it.
        waitFor([&] { return microphone->reads > reads && flow->micLevel().get() != before; });
        shown.push_back(flow->micLevel().get());
        if (shown.back() == 0) break;
    }
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NEAR(shown[0], 0.52f, 1e-6);
    EXPECT_NEAR(shown[1], 0.44f, 1e-6);
    EXPECT_EQ(shown.back(), 0);

    // No buffer yet counts as silence too; a fresh one shows at once.
    setReading({});
    // An age of 0.1 s still counts as fresh, where 0.3 s did not, and the level jumps from 0 to
    // 0.7 in one tick.
    setReading(reading(0.7f, 0.1));
    const int reads = microphone->reads;
    main.advance(OnboardingFlow::meterInterval);
    waitFor([&] { return flow->micLevel().get() == 0.7f; });
    EXPECT_GT(microphone->reads, reads);
}

TEST_F(OnboardingFlowTest, ANewMeterStartsOnlyAfterTheOldOneHasStoppedTheMicrophone) {
    setReading(reading(0.5f, 0));
    flow->setMeterRunning(true);
    waitFor([&] { return flow->micLevel().get() == 0.5f; });
    // Off and on follow each other without pumping the queue, so the second start is requested
    // before the first meter is known to have ended.
    flow->setMeterRunning(false);
    flow->setMeterRunning(true);
    EXPECT_TRUE(flow->hasMicTask());
    waitFor([&] { return microphone->starts == 2; });
    // A start before the stop would let the old meter switch off the microphone the new one had
    // just opened.
    EXPECT_EQ(microphone->events, (std::vector<std::string>{"start", "stop", "start"}));
    flow->setMeterRunning(false);
    waitFor([&] { return microphone->stops == 2; });
    // Switching off brings the level back to 0 at once, without the fall of 0.08 a tick.
    waitFor([&] { return flow->micLevel().get() == 0; });
    EXPECT_FALSE(flow->hasMicTask());
}

TEST_F(OnboardingFlowTest, AMicrophoneThatDoesNotStartShowsNoLevelUntilSwitchedOffAndOn) {
    // Set without the lock, since no meter is running yet.
    microphone->failsToStart = true;
    flow->setMeterRunning(true);
    waitFor([&] { return microphone->starts == 1; });
    // A second is long enough for several ticks, yet the meter is never read after a failed start.
    main.advance(1);
    EXPECT_EQ(microphone->reads, 0);
    EXPECT_EQ(flow->micLevel().get(), 0);
    // The failed meter still counts as switched on, so switching it on again would do nothing. It
    // has to be switched off first, as below.
    EXPECT_TRUE(flow->hasMicTask());
    microphone->failsToStart = false;
    flow->setMeterRunning(false);
    flow->setMeterRunning(true);
    waitFor([&] { return microphone->starts == 2; });
}

TEST_F(OnboardingFlowTest, OnlyOnePermissionRequestAtATimeUntilTheStatusesAreReadAgain) {
    fakePermissions.microphoneGrants = true;
    std::vector<bool> asking;
    // The connection is kept in a variable so the observer stays connected for the whole test.
    Connection connection = flow->isAsking().observe([&](bool value) {
        // Turned off only once the statuses were read again.
        if (!value) EXPECT_EQ(permissions.microphone().get(), Status::allowed);
        asking.push_back(value);
    });
    flow->askPermission(RecordingPermissions::Kind::microphone, permissions);
    // Dropped, not queued: the fake sees one microphone request and none for the other
    // applications.
    flow->askPermission(RecordingPermissions::Kind::otherApps, permissions);
    EXPECT_TRUE(flow->isAsking().get());
    waitFor([&] { return !flow->isAsking().get(); });
    // One change each way, so the flag did not flicker while the dropped request came in.
    EXPECT_EQ(asking, (std::vector<bool>{true, false}));
    EXPECT_EQ(fakePermissions.microphoneRequests, 1);
    EXPECT_EQ(fakePermissions.requests, 0);
}

TEST_F(OnboardingFlowTest, TheOthersCheckRunsOnceAndIsForgottenWhenItEndsAlsoAfterCancelling) {
    flow->runOthersCheck();
    // Ignored while the first run is open.
    flow->runOthersCheck();
    ASSERT_EQ(others->runs.size(), 1u);
    EXPECT_FALSE(others->runs[0].microphone);
    EXPECT_TRUE(others->runs[0].otherApps);
    // This check has no time limit; it goes on until it is cancelled or ends by itself.
    EXPECT_FALSE(others->runs[0].duration);
    flow->cancelOthersCheck();
    EXPECT_EQ(others->cancels, 1);
    // Cancelling only asks the check to end. The flow holds on to the task until the completion
    // arrives, so a new run cannot overlap the old one.
    EXPECT_TRUE(flow->hasOthersTask());
    others->finish(ended(Result::notHeard, Result::idle));
    EXPECT_FALSE(flow->hasOthersTask());
}

TEST_F(OnboardingFlowTest, TheTestRecordsIntoAFreshPrivateFolderAndRemovesItAfterwards) {
    allow(Status::allowed, Status::allowed);
    setReading(reading(0.5f, 0));
    flow->step.set(OnboardingStep::microphone);
    // The meter is on when the test begins, and the recording has to switch it off because both
    // use the microphone.
    flow->setMeterRunning(true);
    flow->runTestRecording(permissions, models);
    EXPECT_FALSE(flow->hasMicTask());
    ASSERT_EQ(test->runs.size(), 1u);
    const auto& run = test->runs[0];
    EXPECT_TRUE(run.microphone);
    EXPECT_TRUE(run.otherApps);
    EXPECT_EQ(run.duration, 5.0);
    ASSERT_TRUE(flow->testFolder());
    // Copied, because the path is needed after the run has ended and the folder is gone.
    const auto folder = *flow->testFolder();
    EXPECT_EQ(folder.parent_path(), temporary.path());
    EXPECT_EQ(folder.filename().string().rfind("Tovira-first-check-", 0), 0u);
    // 36 is the length of a UUID in text form with its hyphens.
    EXPECT_EQ(folder.filename().string().size(), std::string("Tovira-first-check-").size() + 36);
    EXPECT_EQ(run.microphoneFile, folder / "me.caf");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits. What remains lets only the owner into the folder that
    // holds the recorded voice.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Ignored while a test is running. No run is added, so the reference to the first one stays
    // valid too.
    flow->runTestRecording(permissions, models);
    EXPECT_EQ(test->runs.size(), 1u);
    test->finish(ended(Result::heard, Result::heard));
    // The speech package is still downloading.
    EXPECT_EQ(flow->testText().get(), TestText::waitingForModel());
    EXPECT_TRUE(flow->testDone().get());
    EXPECT_FALSE(flow->hasTestTask());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(OnboardingFlowTest, AFolderThatIsAlreadyThereIsNeitherWrittenNorRemoved) {
    allow(Status::allowed, Status::allowed);
    models.setState("speech", ModelReadiness::ready());
    // Whoever made it could read what is written there.
    const auto taken = temporary / ("Tovira-first-check-" + fixedID.text());
    std::filesystem::create_directory(taken);
    std::ofstream(taken / "someone") << "x";
    // Makes the flow choose exactly the folder created above.
    nextID = fixedID;
    flow->runTestRecording(permissions, models);
    EXPECT_EQ(flow->testFolder(), taken);
    EXPECT_TRUE(test->runs.back().microphone);
    // The microphone is still checked, but without a file. With nothing recorded there is nothing
    // to transcribe, even though a voice is heard and the model is ready.
    EXPECT_FALSE(test->runs.back().microphoneFile);
    test->finish(ended(Result::heard, Result::heard));
    EXPECT_TRUE(transcribed.empty());
    // The clean-up removes only a folder the flow made itself.
    EXPECT_TRUE(std::filesystem::exists(taken / "someone"));
    EXPECT_FALSE(flow->hasTestTask());
}

TEST_F(OnboardingFlowTest, TheTestWithoutTheMicrophoneWritesNoFileAndWithoutTheOthersPermissionDoesNotCaptureThem) {
    struct Row {
        Status microphone;
        Status otherApps;
        bool recordsMicrophone;
        bool recordsOthers;
    };
    const std::vector<Row> rows{
        {Status::denied, Status::allowed, false, true},
        {Status::allowed, Status::denied, true, false},
        // Never asked is not allowed either.
        {Status::allowed, Status::notAsked, true, false},
        {Status::notAsked, Status::unknown, false, false},
    };
    // Each run is finished before the next row, as the flow would ignore a new test while one is
    // open.
    for (const Row& row : rows) {
        allow(row.microphone, row.otherApps);
        flow->runTestRecording(permissions, models);
        const auto& run = test->runs.back();
        EXPECT_EQ(run.microphone, row.recordsMicrophone);
        EXPECT_EQ(run.otherApps, row.recordsOthers);
        // The file depends on the microphone alone; the other applications are never what gets a
        // file here.
        EXPECT_EQ(run.microphoneFile.has_value(), row.recordsMicrophone);
        test->finish(ended(row.recordsMicrophone ? Result::notHeard : Result::notHeard, Result::notHeard));
        // Hearing nothing is a valid result, so the test is done, but there is no text to show.
        EXPECT_TRUE(flow->testDone().get());
        EXPECT_EQ(flow->testText().get(), TestText::none());
    }
    EXPECT_TRUE(transcribed.empty());
}

TEST_F(OnboardingFlowTest, ACancelledOrFailedTestIsNotDoneAndTranscribesNothing) {
    allow(Status::allowed, Status::allowed);
    flow->runTestRecording(permissions, models);
    const auto folder = *flow->testFolder();
    // The run ends only with the finish below. Its result says the voice was heard, yet the cancel
    // wins: not done, no text, and the folder is removed.
    flow->cancelTest();
    EXPECT_EQ(test->cancels, 1);
    test->finish(ended(Result::heard, Result::idle));
    EXPECT_FALSE(flow->testDone().get());
    EXPECT_EQ(flow->testText().get(), TestText::none());
    EXPECT_FALSE(std::filesystem::exists(folder));

    flow->runTestRecording(permissions, models);
    // An error text keeps the test from counting as done, even without a cancel.
    test->finish(ended(Result::notHeard, Result::notHeard, "Не вдалося запустити мікрофон"));
    EXPECT_FALSE(flow->testDone().get());
    EXPECT_TRUE(transcribed.empty());
}

TEST_F(OnboardingFlowTest, AHeardTestIsTranscribedWithALeaseThatIsAlwaysGivenBack) {
    allow(Status::allowed, Status::allowed);
    models.setState("speech", ModelReadiness::ready());
    struct Row {
        std::vector<TranscriptSegment> segments;
        bool fails;
        TestText text;
    };
    const TranscriptSegment hello{.id = 1, .start = 0.4, .end = 1.5, .text = "Привіт, Tovira", .speaker = "me"};
    // The three outcomes of a transcription: segments become the said text, an empty list means
    // nothing was said, and an exception supplies the failure text.
    const std::vector<Row> rows{
        {{hello}, false, TestText::said({hello})},
        {{}, false, TestText::nothingSaid()},
        {{}, true, TestText::failed("recognizer broke")},
    };
    for (const Row& row : rows) {
        segments = row.segments;
        transcriptionFails = row.fails;
        flow->runTestRecording(permissions, models);
        const auto folder = *flow->testFolder();
        std::vector<TestText::Case> seen;
        Connection connection = flow->testText().observe([&](const TestText& text) { seen.push_back(text.kind); });
        test->finish(ended(Result::heard, Result::notHeard));
        // Shown as soon as the check ends, while the transcription is still pending, so the final
        // text has to be waited for.
        EXPECT_EQ(flow->testText().get(), TestText::recognizing());
        EXPECT_TRUE(flow->hasTestTask());
        waitFor([&] { return !flow->hasTestTask(); });
        EXPECT_EQ(flow->testText().get(), row.text);
        // Model identifier, model folder and recording folder in one string. The failing row
        // leaves one as well, because the call is recorded before it throws.
        EXPECT_EQ(transcribed.back(), "speech /models/speech " + folder.string());
        // Back at 0 after each row, so the lease is returned even when the recognizer throws.
        EXPECT_EQ(models.leases["speech"], 0);
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

TEST_F(OnboardingFlowTest, ALeaseThatCannotBeHadFailsTheText) {
    allow(Status::allowed, Status::allowed);
    models.setState("speech", ModelReadiness::ready());
    models.acquireFailure = std::runtime_error("files changed");
    flow->runTestRecording(permissions, models);
    // The lease is refused before any transcription starts, so the failure is there when finish
    // returns and nothing has to be waited for.
    test->finish(ended(Result::heard, Result::heard));
    EXPECT_EQ(flow->testText().get().kind, TestText::Case::failed);
    EXPECT_TRUE(transcribed.empty());
    EXPECT_FALSE(flow->hasTestTask());
}

TEST_F(OnboardingFlowTest, LoginChangesReadTheStatusAgainAndAFailureSaysWhy) {
    EXPECT_EQ(flow->loginStatus().get(), LoginItem::Status::notRegistered);
    flow->setOpensAtLogin(true);
    EXPECT_EQ(flow->loginStatus().get(), LoginItem::Status::enabled);
    EXPECT_EQ(flow->loginError().get(), std::nullopt);
    // Makes the removal fail as on a read-only file system, which gives the reason in the text
    // below.
    login.failure = LoginItemError(LoginItemError::Step::remove, "/x/autostart/tovira.desktop", EROFS);
    flow->setOpensAtLogin(false);
    // The status is read from the login item again, not taken from the request, so a failed
    // removal still shows as enabled.
    EXPECT_EQ(flow->loginStatus().get(), LoginItem::Status::enabled);
    EXPECT_EQ(flow->loginError().get(),
              "Не вдалося змінити: файл автозапуску не видалено (тека лише для читання).");
    login.failure.reset();
    flow->setOpensAtLogin(false);
    // A change that succeeds clears the earlier error.
    EXPECT_EQ(flow->loginError().get(), std::nullopt);
    EXPECT_EQ(flow->loginStatus().get(), LoginItem::Status::notRegistered);
}

TEST_F(OnboardingFlowTest, TheOfflineFlagFollowsTheNetworkPathOnceWatched) {
    // Set before the watch begins, so the flag must not react even after the queue is drained.
    network.setPath({.isSatisfied = false});
    main.drain();
    EXPECT_FALSE(flow->isOffline().get());
    flow->watchNetwork();
    flow->watchNetwork();
    // The watch reports the path as it already is, not only later changes.
    waitFor([&] { return flow->isOffline().get(); });
    network.setPath({.isSatisfied = true});
    waitFor([&] { return !flow->isOffline().get(); });
    flow->cancelNetworkWatch();
    network.setPath({.isSatisfied = false});
    flow->watchNetwork();
    // Nothing more arrives once cancelled, and the watch is not started again.
    EXPECT_FALSE(main.waitForPosted(0.2));
    EXPECT_FALSE(flow->isOffline().get());
}

}  // namespace
}  // namespace tovira
