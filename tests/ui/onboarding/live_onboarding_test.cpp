/*
 * Drives the onboarding session and its view against scripted models, recorder, dictation and
 * calls, in both directions: the state built from those objects, and the effect of actions on
 * them. Most tests use a Session the fixture makes itself and need no window; the last one shows
 * the real view and presses its buttons. The flow's two checks end only when a test finishes them,
 * so a test decides how long a run stays open. Answers that arrive through the main queue are
 * awaited by pumping that queue.
 */
#include "ui/onboarding/live_onboarding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/recording_permissions.h"
#include "base/defaults.h"
#include "onboarding_fakes.h"
#include "platform/fake/fake_login_item.h"
#include "platform/fake/fake_network_monitor.h"
#include "platform/fake/fake_permissions.h"
#include "support/temp_dir.h"
#include "ui/kit/kit_fixture.h"

namespace tovira {
namespace {

using kit::Query;
using namespace ::tovira::testing;
using Case = OnboardingAction::Case;
using Status = RecordingPermissions::Status;
using Result = OnboardingCheck::Result;

// Member order matters here: services refers to the fakes declared above it, and session is built
// from services, so moving a fake below them would hand out an object that does not exist yet.
class LiveOnboardingTest : public kit::testing::KitTest {
protected:
    // The session already exists when this body runs, since members are initialised first. The
    // packages still show up in its state because the models are asked again each time a state is
    // built.
    LiveOnboardingTest() {
        models.speech = package("speech", ModelPurpose::speech, 600'000'000);
        models.summary = package("summary", ModelPurpose::summary, 3'000'000'000);
    }

    // Each call points others and test at the checks of the newest flow. After showWindow they
    // belong to the window's flow, no longer to the one inside session.
    std::unique_ptr<OnboardingFlow> makeFlow() {
        ++flowsMade;
        return scriptedFlow(queue, network, login, temporary.path(), others, test,
                            [](const auto&, const auto&, const auto&) { return std::vector<TranscriptSegment>{}; });
    }

    // Opening and closing windows only leaves the identifier in opened or dismissed, so a test can
    // compare the whole sequence.
    kit::EnvironmentValues windows() {
        kit::EnvironmentValues environment;
        environment.openWindow = [this](const std::string& id) { opened.push_back(id); };
        environment.dismissWindow = [this](const std::string& id) { dismissed.push_back(id); };
        return environment;
    }
    void showWindow() {
        show([this] { return kit::View(LiveOnboarding{&services}); }, {760, 540}, windows());
    }
    // Hands the session the same two recorders that windows() gives the view, so actions sent
    // directly and buttons pressed in the window are checked through the same vectors.
    void perform(const OnboardingAction& action) {
        session->perform(action, [this](const std::string& id) { opened.push_back(id); },
                         [this](const std::string& id) { dismissed.push_back(id); });
    }

    FakeNetworkMonitor network;
    FakeLoginItem login;
    FakePermissions fakePermissions;
    Signal<> becameActive;
    RecordingPermissions permissions{fakePermissions, becameActive};
    ScriptedRecorder recorder;
    ScriptedModels models;
    ScriptedDictation dictation;
    ScriptedCalls calls;
    Defaults defaults;
    TempDir temporary;
    int welcomes = 0;
    // The initialisers of flowsMade, others and test must run before session is made. Making the
    // session calls makeFlow, and an initialiser running later would wipe the count and the
    // pointers it has just set.
    int flowsMade = 0;
    ScriptedCheck* others = nullptr;
    ScriptedCheck* test = nullptr;
    LiveOnboarding::Services services{.permissions = permissions,
                                      .recorder = recorder,
                                      .models = models,
                                      .dictation = dictation,
                                      .calls = calls,
                                      .defaults = defaults,
                                      .playWelcome = [this] { ++welcomes; },
                                      .becameActive = becameActive,
                                      .makeFlow = [this] { return makeFlow(); }};
    std::unique_ptr<LiveOnboarding::Session> session = std::make_unique<LiveOnboarding::Session>(services);
    std::vector<std::string> opened;
    std::vector<std::string> dismissed;
};

TEST_F(LiveOnboardingTest, TheStateIsBuiltFromTheLiveObjects) {
    OnboardingFlow& flow = session->flow();
    flow.step.set(OnboardingStep::check);
    models.setState("speech", ModelReadiness::ready());
    // The summary's own share (0.25) and the progress over the selection (0.4) differ on purpose,
    // so a mix-up between the two fails the expectations below.
    models.setState("summary", ModelReadiness::downloading(0.25));
    models.progress = 0.4;
    models.bytes = 3'600'000'000;
    permissions.setMicrophone(Status::allowed);
    permissions.setOtherApps(Status::denied);
    OnboardingCheck::State running;
    // This state is put into the check directly, without a run, so it tests only how the state is
    // passed on.
    running.isRunning = true;
    running.elapsed = 1.5;
    test->setState(running);
    dictation.enabled = true;
    dictation.dictationKey = DictationKey::rightOption;
    dictation.listening = true;
    login.setStatus(LoginItem::Status::requiresApproval);
    // The status was changed on the fake, not through the flow, so the flow has to read it again
    // before the state can show it.
    flow.refreshLoginStatus();
    defaults.set("showsMenuBarIcon", Json(false));
    calls.enabled = false;
    recorder.set(true, false);

    const OnboardingState state = session->makeOnboardingState();
    EXPECT_EQ(state.step, OnboardingStep::check);
    ASSERT_TRUE(state.speech && state.summary);
    EXPECT_EQ(state.speech->title, "Розпізнавання мовлення");
    EXPECT_EQ(state.speech->bytes, 600'000'000);
    EXPECT_TRUE(state.speech->isReady);
    EXPECT_EQ(state.summary->title, "Підсумки");
    EXPECT_EQ(state.summary->share, 0.25);
    EXPECT_EQ(state.modelsProgress, 0.4);
    EXPECT_EQ(state.requiredBytes, 3'600'000'000);
    EXPECT_EQ(state.microphone, Status::allowed);
    EXPECT_EQ(state.otherApps, Status::denied);
    EXPECT_TRUE(state.test.isRunning);
    EXPECT_EQ(state.test.elapsed, 1.5);
    // The recorder is only starting here, not recording. That alone blocks the test, although the
    // microphone is allowed.
    EXPECT_FALSE(state.canTest);
    EXPECT_TRUE(state.dictation.isEnabled);
    EXPECT_FALSE(state.dictation.isTrusted);
    EXPECT_EQ(state.dictation.key, DictationKey::rightOption);
    EXPECT_TRUE(state.dictation.isListening);
    EXPECT_TRUE(state.dictation.speechReady);
    // What dictation needs, in the words of this desktop.
    EXPECT_EQ(state.dictation.permissionName, "XInput2 і XTest");
    // A login item that waits for approval does not count as opening at login, yet it is reported
    // as needing approval.
    EXPECT_FALSE(state.opensAtLogin);
    EXPECT_TRUE(state.loginNeedsApproval);
    EXPECT_FALSE(state.showsMenuBarIcon);
    EXPECT_FALSE(state.offersCalls);
    EXPECT_EQ(session->tryPlaceholder(), "Утримайте правий Alt і скажіть фразу");

    // Recording without starting blocks the test as well; only with both flags off does canTest
    // turn true.
    recorder.set(false, true);
    EXPECT_FALSE(session->makeOnboardingState().canTest);
    recorder.set(false, false);
    EXPECT_TRUE(session->makeOnboardingState().canTest);
}

TEST_F(LiveOnboardingTest, ModelRowsShareByReadiness) {
    struct Row {
        ModelReadiness readiness;
        double share;
        bool ready;
        std::optional<std::string> failure;
    };
    // A download passes its own fraction on. Preparing counts as 0.99, so the share reaches 1 only
    // when the package is ready. Missing and failed packages fall back to 0, and the failed one
    // also carries its text.
    const std::vector<Row> rows{{ModelReadiness::downloading(0.3), 0.3, false, std::nullopt},
                                {ModelReadiness::preparing(), 0.99, false, std::nullopt},
                                {ModelReadiness::ready(), 1, true, std::nullopt},
                                {ModelReadiness::missing(), 0, false, std::nullopt},
                                {ModelReadiness::failed("Мало місця"), 0, false, "Мало місця"}};
    for (const Row& row : rows) {
        models.setState("summary", row.readiness);
        const auto model = session->modelRow(ModelPurpose::summary);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->share, row.share);
        EXPECT_EQ(model->isReady, row.ready);
        EXPECT_EQ(model->failure, row.failure);
    }
    // A machine without a summary package gets no row at all, rather than an empty one.
    models.summary.reset();
    EXPECT_FALSE(session->modelRow(ModelPurpose::summary));
    EXPECT_FALSE(session->makeOnboardingState().summary);
}

TEST_F(LiveOnboardingTest, EveryActionReachesItsObject) {
    OnboardingFlow& flow = session->flow();
    // Moving to the welcome step must not start a download; entering the models step does.
    perform(OnboardingAction::go(OnboardingStep::welcome));
    EXPECT_TRUE(models.prepared.empty());
    perform(OnboardingAction::go(OnboardingStep::models));
    EXPECT_EQ(flow.step.get(), OnboardingStep::models);
    EXPECT_EQ(models.prepared, std::vector<std::string>{"speech"});
    // Going to the same step again asks for nothing new, because the download run is already under
    // way. A retry does ask again, even though the first job has not ended.
    perform(OnboardingAction::go(OnboardingStep::models));
    EXPECT_EQ(models.prepared.size(), 1u);
    perform(OnboardingAction::of(Case::retryModels));
    EXPECT_EQ(models.prepared.size(), 2u);

    perform(OnboardingAction::openSettings(RecordingPermissions::Kind::otherApps));
    EXPECT_EQ(fakePermissions.openedPanes.size(), 1u);
    perform(OnboardingAction::setOpensAtLogin(true));
    EXPECT_EQ(login.registrations, 1);
    perform(OnboardingAction::setMenuBarIcon(false));
    EXPECT_EQ(defaults.boolValue("showsMenuBarIcon"), false);
    perform(OnboardingAction::setOffersCalls(false));
    EXPECT_FALSE(calls.enabled);
    perform(OnboardingAction::of(Case::askMicrophone));
    // The answer comes back through the main queue, so the loop below pumps it until the flow
    // stops asking and fails if nothing is posted in time.
    EXPECT_TRUE(flow.isAsking().get());
    while (flow.isAsking().get()) ASSERT_TRUE(queue.waitForPosted(20));
    perform(OnboardingAction::of(Case::checkOthers));
    EXPECT_EQ(others->runs.size(), 1u);
    perform(OnboardingAction::of(Case::recordTest));
    EXPECT_EQ(test->runs.size(), 1u);

    // With trust already given, enabling dictation needs no accessibility request. Without it, the
    // same action makes one, and openAccessibility makes another, which brings the count to 2.
    dictation.trusted = true;
    perform(OnboardingAction::of(Case::enableDictation));
    EXPECT_TRUE(dictation.enabled);
    EXPECT_EQ(dictation.accessibilityRequests, 0);
    dictation.enabled = false;
    dictation.trusted = false;
    perform(OnboardingAction::of(Case::enableDictation));
    EXPECT_EQ(dictation.accessibilityRequests, 1);
    perform(OnboardingAction::of(Case::openAccessibility));
    EXPECT_EQ(dictation.accessibilityRequests, 2);
    perform(OnboardingAction::of(Case::openLoginItems));

    // Finishing stores both flags, opens the main window and dismisses the onboarding window.
    perform(OnboardingAction::of(Case::finish));
    EXPECT_EQ(defaults.boolValue("onboardingDone"), true);
    EXPECT_EQ(defaults.boolValue("recordingSetupShown"), true);
    EXPECT_EQ(opened, std::vector<std::string>{"main"});
    EXPECT_EQ(dismissed, std::vector<std::string>{"onboarding"});
}

TEST_F(LiveOnboardingTest, LeavingTheCheckPageCancelsTheTestAndTheCheckAndTheLastPagePlaysTheWelcome) {
    OnboardingFlow& flow = session->flow();
    flow.runOthersCheck();
    // Arriving at the check page cancels nothing; only moving on to another step does.
    session->handleStepChange(OnboardingStep::check);
    EXPECT_EQ(others->cancels, 0);
    permissions.setMicrophone(Status::allowed);
    flow.runTestRecording(permissions, models);
    session->handleStepChange(OnboardingStep::dictation);
    EXPECT_EQ(others->cancels, 1);
    EXPECT_EQ(test->cancels, 1);
    EXPECT_EQ(welcomes, 0);
    session->handleStepChange(OnboardingStep::done);
    EXPECT_EQ(welcomes, 1);

    // The scripted checks merely count a cancel, so both runs are still open. They have to be
    // finished before the flow will start another one.
    others->finish({});
    test->finish({});
    flow.runOthersCheck();
    recorder.set(false, false);
    // With an idle recorder this call leaves the running check alone. Once the recorder is
    // starting, the same call cancels it, taking the count from 1 to 2.
    session->handleRecordingStart();
    EXPECT_EQ(others->cancels, 1);
    recorder.set(true, false);
    session->handleRecordingStart();
    EXPECT_EQ(others->cancels, 2);
}

TEST_F(LiveOnboardingTest, TheMeterRunsOnlyOnTheMicrophonePageWithTheMicrophoneAllowedAndNoRecording) {
    permissions.setMicrophone(Status::allowed);
    // The microphone is allowed, but the flow is still at the welcome step.
    EXPECT_FALSE(session->meterShouldRun());
    session->flow().step.set(OnboardingStep::microphone);
    permissions.setMicrophone(Status::denied);
    EXPECT_FALSE(session->meterShouldRun());
    permissions.setMicrophone(Status::allowed);
    EXPECT_TRUE(session->meterShouldRun());
    // Starting and recording are tried one at a time, because either of them alone has to keep the
    // meter off.
    recorder.set(true, false);
    EXPECT_FALSE(session->meterShouldRun());
    recorder.set(false, true);
    EXPECT_FALSE(session->meterShouldRun());
}

TEST_F(LiveOnboardingTest, TheWindowPausesOffersWhileShownAndCountsAsDoneHoweverItCloses) {
    showWindow();
    EXPECT_EQ(calls.paused, std::vector<bool>{true});
    EXPECT_EQ(flowsMade, 2);  // the fixture's own session, and the window's
    // The press changes the flow, and the tree shows the next page only after an update.
    EXPECT_TRUE(find(Query::text("Почати")).press());
    tree->update();
    EXPECT_TRUE(tree->find(Query::text("Крок 2 з 7")).has_value());
    EXPECT_EQ(models.prepared, std::vector<std::string>{"speech"});
    // The meter follows its condition as the page moves on.
    permissions.setMicrophone(Status::allowed);
    EXPECT_TRUE(find(Query::text("Далі")).press());
    tree->update();
    EXPECT_TRUE(tree->find(Query::text("Крок 3 з 7")).has_value());

    // Approving the login item elsewhere shows when the application comes back.
    login.setStatus(LoginItem::Status::enabled);
    becameActive.emit();
    // Dropping the tree closes the window without a finish action. Offers resume, both flags are
    // stored and the main window opens all the same.
    tree.reset();
    EXPECT_EQ(calls.paused, (std::vector<bool>{true, false}));
    EXPECT_EQ(defaults.boolValue("onboardingDone"), true);
    EXPECT_EQ(defaults.boolValue("recordingSetupShown"), true);
    EXPECT_EQ(opened, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace tovira
