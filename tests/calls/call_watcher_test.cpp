/*
 * Feeds lists of audio processes to a CallWatcher and checks which call it offers, names, ends and
 * passes on to a CallRecorder. A list enters through the callback the watcher gave when it asked
 * for a monitor, and advancing the manual queue then brings the detector's deadlines. Settings are
 * read from the shared Defaults when the watcher is made, so tests store them before first
 * touching it. Window titles are read and monitors start and stop on other threads, so those
 * results are waited for, by serving the main queue or by polling.
 */
#include "calls/call_watcher.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/defaults.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/fake/fake_permissions.h"
#include "platform/fake/fake_sleep_notifications.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/fake/fake_workspace.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "support/temp_dir.h"

namespace tovira {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in the namespace of the
// printed types and not in the anonymous one below. A failed comparison then shows the fields.
void PrintTo(const DetectedCall& call, std::ostream* out) {
    *out << "{" << call.id << ", " << call.app << ", " << call.appName << (call.isBrowser ? ", browser" : "")
         << ", " << call.service.value_or("no service") << "}";
}
void PrintTo(const CallAppItem& item, std::ostream* out) {
    *out << "{" << item.id << ", " << item.name << ", " << item.icon.value_or("no icon") << "}";
}

namespace {

using Process = CallDetector::Process;
using Processes = std::vector<Process>;

constexpr AudioObjectID microphoneDevice = 1;
// Given to the process list and to the fake workspace alike; the two must agree on which process
// is the program's own.
constexpr std::int32_t ownPID = 500;

// A process running both directions, or only output, as the monitor reports
// it: its executable's name and the known application it belongs to.
Process both(std::int32_t pid, std::string bundleID, std::optional<std::string> app = std::nullopt) {
    // The last two values are input and output, in that order. A call needs both.
    return {pid, std::move(bundleID), std::move(app), true, true};
}
// Output without input: such a process in a list must not change a call that is going on.
Process playing(std::int32_t pid, std::string bundleID) { return {pid, std::move(bundleID), std::nullopt, false, true}; }
// The process carries its executable's name, while calls go by the application it belongs to,
// "com.google.chrome". Tests that need its name or window titles set up the same pid, 77, in the
// workspace and the accessibility fake.
Process chrome() { return both(77, "chrome", "com.google.chrome"); }

DetectedCall call(std::int64_t id, std::string app, std::string name, bool isBrowser = false,
                  std::optional<std::string> service = std::nullopt) {
    // The expected value for comparisons. Ids count the calls of one watching period from 1, so a
    // test's second call has id 2.
    return {id, std::move(app), std::move(name), isBrowser, std::move(service)};
}

class CallWatcherTest : public ::testing::Test {
protected:
    CallWatcherTest() {
        hardware.addDevice(microphoneDevice, "Microphone", {{48000, 1, SampleKind::float32, true}});
        hardware.setDefaultInputDevice(microphoneDevice);
        workspace.ownPID = ownPID;
    }
    // A test that stops at a failed assertion may leave window reads held, so they are let go
    // before the watcher is destroyed. The watcher goes here, ahead of the members it uses.
    ~CallWatcherTest() override {
        accessibility.releaseReads();
        watcher_.reset();
    }

    // Made once the test has set the stage.
    CallWatcher& watcher(bool listens = true) {
        // `listens` matters just in the call that builds the watcher; later calls return the
        // existing one whatever they pass.
        if (!watcher_) {
            watcher_ = std::make_unique<CallWatcher>(services(
                [this](AudioProcessMonitor::Changed changed) {
                    // The test delivers the lists itself; the real
                    // monitor only starts and stops.
                    deliveries.push_back(std::move(changed));
                    // Its own callback does nothing, so no list from the fake hardware mixes with
                    // those the test delivers.
                    return std::make_unique<AudioProcessMonitor>(monitorHardware, processInfo, main,
                                                                 [](const Processes&) {});
                },
                listens));
        }
        return *watcher_;
    }
    // Separate from watcher(), so that a test can build its own watcher with a monitor that
    // delivers for itself.
    CallWatcher::Services services(CallWatcher::MakeMonitor makeMonitor, bool listens = true) {
        return {
            .recorder = recorder,
            .defaults = defaults,
            .workspace = workspace,
            .accessibility = accessibility,
            .main = main,
            .makeMonitor = std::move(makeMonitor),
            .locale = "uk_UA",
            .log = log,
            .listens = listens,
        };
    }

    // The list as the latest monitor delivers it, handled on the main thread.
    void deliver(const Processes& processes) {
        // Makes sure the watcher exists, because building it with offers on is what fills
        // `deliveries`. After offers are switched off, the last callback is still the stopped
        // monitor's.
        watcher();
        ASSERT_FALSE(deliveries.empty()) << "no monitor";
        deliveries.back()(processes);
        main.drain();
    }
    // Serves the main queue, as work comes back from the background, until
    // `done` holds.
    void until(const std::function<bool()>& done) {
        while (!done()) ASSERT_TRUE(main.waitForPosted(10)) << "nothing came back";
    }
    // For what another thread does: polls `done` for up to 10 s.
    static bool eventually(const std::function<bool()>& done) {
        // Measured in real time, since other threads do not follow the manual clock. The main
        // queue is not served meanwhile, so a condition that depends on posted work belongs in
        // until().
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void startRecording() {
        recorder.start();
        until([&] { return !recorder.isStarting().get(); });
        ASSERT_TRUE(recorder.isRecording()) << recorder.errorText()->value_or("");
        // Runs what the start of the recording may have posted, so the watcher has taken it in
        // before the test looks.
        main.drain();
    }
    // Builds the watcher if there is none yet, so settings must be stored before the first use of
    // this.
    std::optional<DetectedCall> offer() { return watcher().offer().get(); }
    std::optional<DetectedCall> current() { return watcher().current().get(); }

    testing::TempDir dir;
    ManualClock clock{Date{800'000'000}};
    ManualMainQueue main{clock};
    FakeAudioHardware hardware;
    // Apart from the recorder's hardware, so the listener counts in the tests concern the monitor
    // alone.
    FakeAudioHardware monitorHardware;
    ProcProcessInfo processInfo;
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
    MeetingStore store{dir / "Meetings", files};
    Calendar calendar{"uk_UA", "UTC"};
    // Finished meetings are queued nowhere, as these tests look at the recorder's state and not at
    // what follows a recording. It stands before watcher_, which uses it and is destroyed first.
    CallRecorder recorder{CallRecorder::Services{
        .store = store,
        .enqueue = [](const Uuid&) {},
        .permissions = permissions,
        .capture = {hardware, files, converters, clock, Logger(log, "recording")},
        .processes = AudioProcessList(hardware, ownPID),
        .sounds = sounds,
        .sleep = sleep,
        .main = main,
        .calendar = calendar,
        .log = log,
    }};
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    // One callback for each monitor made, the newest last. Those of stopped monitors stay, so a
    // test can deliver a late list through them.
    std::vector<AudioProcessMonitor::Changed> deliveries;

private:
    std::unique_ptr<CallWatcher> watcher_;
};

TEST_F(CallWatcherTest, OffersACallFromFourSecondsOfBothDirectionsForThirtySeconds) {
    deliver({both(101, "us.zoom.xos")});
    // Just short of the four seconds; the next step brings the time to 4.1 s.
    main.advance(3.9);
    EXPECT_EQ(offer(), std::nullopt);
    EXPECT_EQ(current(), std::nullopt);

    main.advance(0.2);
    EXPECT_EQ(offer(), call(1, "us.zoom.xos", "Zoom"));
    EXPECT_EQ(current(), offer());
    EXPECT_TRUE(log->contains("A call began in us.zoom.xos"));
    EXPECT_EQ(watcher().seenApps().get(), (std::map<std::string, std::string>{{"us.zoom.xos", "Zoom"}}));
    // A remembered app is written to the settings as well, not just published.
    EXPECT_EQ(defaults.stringDictionaryValue(CallWatcher::seenAppsKey), watcher().seenApps().get());

    // The call began at the 4 s mark; its offer ends 30 s later, on time
    // although no list came in between.
    main.advance(29.85);
    EXPECT_TRUE(offer());
    // The offer runs from 4 s to 34 s. The step above reached 4.1 + 29.85 = 33.95 s, this one
    // reaches 34.05 s. The call itself stays current.
    main.advance(0.1);
    EXPECT_EQ(offer(), std::nullopt);
    EXPECT_EQ(current(), call(1, "us.zoom.xos", "Zoom"));
}

TEST_F(CallWatcherTest, AWakeUpForADeadlineAlreadyPastComesAfterTheSlack) {
    deliver({both(101, "us.zoom.xos")});
    // Time went on while the main thread was busy elsewhere.
    clock.advance(10);
    // The clock moved without running timers, so the 4 s deadline is already 6 s past. Scheduling
    // must not act at once, but wait for the slack.
    watcher().scheduleTick();
    main.advance(CallWatcher::tickSlack - 0.01);
    EXPECT_EQ(offer(), std::nullopt);
    main.advance(0.01);
    EXPECT_EQ(offer(), call(1, "us.zoom.xos", "Zoom"));
}

TEST_F(CallWatcherTest, WhilePausedACallIsNamedAndRememberedButNotOffered) {
    watcher().setPaused(true);
    deliver({both(101, "us.zoom.xos")});
    main.advance(4.1);
    // Pausing holds back the offer alone: the call is still tracked, logged and remembered.
    EXPECT_EQ(offer(), std::nullopt);
    EXPECT_EQ(current(), call(1, "us.zoom.xos", "Zoom"));
    EXPECT_TRUE(log->contains("A call began in us.zoom.xos"));
    EXPECT_TRUE(watcher().seenApps()->contains("us.zoom.xos"));

    // Still inside its window: offered at once, and only for the rest of
    // its 30 s, which began at the 4 s mark.
    main.advance(10);
    watcher().setPaused(false);
    EXPECT_EQ(offer(), call(1, "us.zoom.xos", "Zoom"));
    // Unpaused at 14.1 s, the offer still ends at 34 s: this step reaches 33.95 s and the next
    // 34.05 s. A window counted from unpausing would last until 44.1 s.
    main.advance(19.85);
    EXPECT_TRUE(offer());
    main.advance(0.1);
    EXPECT_EQ(offer(), std::nullopt);
}

TEST_F(CallWatcherTest, TheXServerIsNeverAskedOnTheMainThread) {
    std::atomic<int> asked = 0;
    std::atomic<int> askedOnMain = 0;
    // Counts the questions, and separately those on the main thread. The counters are atomic
    // because the hooks run on other threads too.
    const auto ask = [&] {
        ++asked;
        if (main.isMainThread()) ++askedOnMain;
    };
    workspace.onAsk = ask;
    accessibility.onTrustCheck = ask;
    workspace.running = {{"com.google.chrome", "Google Chrome", 77}};
    monitorHardware.setProcesses(
        {{.object = 1, .pid = 77, .bundleID = "com.google.chrome", .input = true, .output = true}});
    // A real monitor, whose lists come on its own queue.
    CallWatcher watcher(services([this](AudioProcessMonitor::Changed changed) {
        // Passes the watcher's callback on to the monitor, unlike the fixture, which keeps it for
        // the test to call.
        return std::make_unique<AudioProcessMonitor>(monitorHardware, processInfo, main, std::move(changed));
    }));
    // The monitor's list comes with the running applications it read.
    until([&] { return asked.load() > 0; });
    main.drain();
    // A browser call begins: its name, and the trust check of its site's
    // look-up, come without a question on the main thread.
    main.advance(4.1);
    ASSERT_EQ(watcher.offer().get(), call(1, "com.google.chrome", "Google Chrome", true));
    // The first question came with the process list, the second is the trust check. It runs in the
    // background and posts nothing by itself, so it is polled for.
    EXPECT_TRUE(eventually([&] { return asked.load() >= 2; }));
    until([&] { return accessibility.reads().size() == 1; });
    // Checked last, once both hooks have run and the window read has been seen.
    EXPECT_EQ(askedOnMain.load(), 0);
}

TEST_F(CallWatcherTest, AnOfferWhoseWindowPassedWhilePausedIsNotShownOnUnpausing) {
    watcher().setPaused(true);
    deliver({both(101, "us.zoom.xos")});
    main.advance(4.1);
    // A minute with no list and no deadline of the detector's.
    clock.advance(60);
    // The window closed at 34 s and it is now 64.1 s, but no list or timer has told the detector.
    // Unpausing has to compare the time itself before it shows an offer.
    watcher().setPaused(false);
    EXPECT_EQ(offer(), std::nullopt);
    EXPECT_EQ(current(), call(1, "us.zoom.xos", "Zoom"));
}

TEST_F(CallWatcherTest, RefreshPublishesOnlyWhatChanged) {
    std::vector<std::optional<DetectedCall>> offers;
    const Connection observing = watcher().offer().observe([&](const auto& value) { offers.push_back(value); });
    deliver({both(101, "us.zoom.xos")});
    main.advance(4.1);
    // Lists that change nothing of the call publish nothing.
    deliver({both(101, "us.zoom.xos"), playing(102, "org.example.player")});
    // Neither call changes anything: the deadline is the same and the watcher was not paused. Each
    // must leave the observers alone.
    watcher().scheduleTick();
    watcher().setPaused(false);
    // One entry, and no empty one before it: observing does not report the value present at that
    // moment.
    EXPECT_EQ(offers, (std::vector<std::optional<DetectedCall>>{call(1, "us.zoom.xos", "Zoom")}));
}

TEST_F(CallWatcherTest, ABrowserCallIsOfferedFirstByTheBrowserThenByItsMeetingSite) {
    workspace.running = {{"com.google.chrome", "Google Chrome", 77}, {"org.example.other", "Other", 78}};
    // The first title names no meeting site, so the second has to be looked at as well.
    accessibility.setTitles(77, {"Вхідні", "Meet – abc-defg-hij"});
    // Holding the reads fixes the order: the offer and the recording come while the site is still
    // unknown. Otherwise the title could arrive first and the browser's name would never be seen.
    accessibility.holdReads();
    std::vector<std::optional<DetectedCall>> offers;
    std::vector<std::optional<std::string>> names;
    const Connection observingOffer = watcher().offer().observe([&](const auto& value) { offers.push_back(value); });
    const Connection observingName = recorder.callApp().observe([&](const auto& value) { names.push_back(value); });

    deliver({chrome()});
    main.advance(4.1);
    EXPECT_EQ(offer(), call(1, "com.google.chrome", "Google Chrome", true));
    startRecording();
    EXPECT_EQ(recorder.callApp().get(), "Google Chrome");

    accessibility.releaseReads();
    // The offer went when the recording began; the current call carries the site.
    until([&] { return current() && current()->service; });
    EXPECT_EQ(current(), call(1, "com.google.chrome", "Google Chrome", true, "Google Meet"));
    // The recorder's name is replaced during the recording, as soon as the site is known.
    EXPECT_EQ(names, (std::vector<std::optional<std::string>>{"Google Chrome", "Google Meet"}));
    // The other running application, 78, is not read: the titles belong to the browser of the
    // call.
    EXPECT_EQ(accessibility.reads(), std::vector<std::int32_t>{77});
    EXPECT_EQ(accessibility.lastTimeout(), CallWatcher::windowTitleTimeout);
    // The offer was gone before the site came, so it is published once with the browser's name and
    // once as empty, never with the site.
    EXPECT_EQ(offers, (std::vector<std::optional<DetectedCall>>{call(1, "com.google.chrome", "Google Chrome", true),
                                                                std::nullopt}));

    // Read once a call: later lists do not read again.
    deliver({chrome(), playing(78, "org.example.other")});
    main.advance(5);
    EXPECT_EQ(accessibility.reads().size(), 1u);
}

TEST_F(CallWatcherTest, AnEndedRecordedCallKeepsItsNameAndSite) {
    workspace.running = {{"com.google.chrome", "Google Chrome", 77}};
    accessibility.setTitles(77, {"Zoom Meeting"});
    deliver({chrome()});
    main.advance(4.1);
    // The site has to be known before the recording starts, since this test is about what remains
    // of it after the call.
    until([&] { return current() && current()->service; });
    startRecording();

    deliver({});
    // An empty list does not end a call by itself. The end is reported after a stretch of silence,
    // which 15.1 s covers.
    main.advance(15.1);
    EXPECT_EQ(watcher().ended().get(), call(1, "com.google.chrome", "Google Chrome", true, "Zoom"));
    EXPECT_EQ(current(), std::nullopt);
    // The current call is gone, yet the recorder keeps the name, because the recording still goes
    // on.
    EXPECT_EQ(recorder.callApp().get(), "Zoom");
    EXPECT_TRUE(log->contains("A call ended in com.google.chrome"));

    // The user keeps recording.
    watcher().detector().clearEnded();
    // The detector was changed directly here, not through the watcher. After this call the
    // published value has to agree with it.
    watcher().scheduleTick();
    EXPECT_EQ(watcher().ended().get(), std::nullopt);
}

TEST_F(CallWatcherTest, TheWebEngineKeyIsNeverRememberedNorNamedOnTheRecorder) {
    deliver({both(90, "com.apple.WebKit.GPU")});
    main.advance(4.1);
    // The helper process "com.apple.WebKit.GPU" is reduced to the key "com.apple.WebKit". The call
    // is offered under that key, but it is no application to be remembered or to name a recording
    // after.
    EXPECT_EQ(offer(), call(1, "com.apple.WebKit", "WebKit", true));
    EXPECT_TRUE(watcher().seenApps()->empty());
    startRecording();
    EXPECT_EQ(recorder.callApp().get(), std::nullopt);
}

TEST_F(CallWatcherTest, WithoutTrustABrowserCallIsOfferedUnderTheBrowsersName) {
    accessibility.setTrusted(false);
    workspace.running = {{"com.google.chrome", "Google Chrome", 77}};
    // A matching title is there, so the missing site can come from the missing trust and from
    // nothing else.
    accessibility.setTitles(77, {"Meet"});
    deliver({chrome()});
    main.advance(4.1);
    main.drain();
    EXPECT_EQ(offer(), call(1, "com.google.chrome", "Google Chrome", true));
    EXPECT_TRUE(accessibility.reads().empty());
}

TEST_F(CallWatcherTest, SwitchedOffAppsAreNotTrackedAndAreTakenInAgainAtOnce) {
    deliver({both(101, "us.zoom.xos")});
    main.advance(4.1);
    int notified = 0;
    const Connection observing = watcher().disabledApps().observe([&](const auto&) { ++notified; });

    watcher().setOffers(false, "us.zoom.xos");
    watcher().setOffers(false, "com.hnc.Discord");
    watcher().setOffers(false, "com.hnc.Discord");
    // Each call notifies, even the repeated one that leaves the set as it was. The stored list
    // below still holds the app once, in sorted order.
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(offer(), std::nullopt);
    EXPECT_EQ(current(), std::nullopt);
    // Switching an app off drops its call without treating it as ended.
    EXPECT_FALSE(log->contains("A call ended"));
    EXPECT_EQ(defaults.stringArrayValue(CallWatcher::disabledAppsKey),
              (std::vector<std::string>{"com.hnc.Discord", "us.zoom.xos"}));
    main.advance(10);
    EXPECT_EQ(current(), std::nullopt);

    // Tracked from the moment it is on again, with the last list.
    watcher().setOffers(true, "us.zoom.xos");
    // The four seconds count from the switch, not from the first list, and no new list is needed.
    // The call is tracked anew, which is why its id is 2.
    main.advance(3.9);
    EXPECT_EQ(offer(), std::nullopt);
    main.advance(0.2);
    EXPECT_EQ(offer(), call(2, "us.zoom.xos", "Zoom"));
}

TEST_F(CallWatcherTest, SwitchingOffersOffStopsWatchingAndOnStartsAfresh) {
    // The recording comes first here, so the call that begins later must still give the recorder
    // its name.
    startRecording();
    deliver({both(101, "us.zoom.xos")});
    main.advance(4.1);
    EXPECT_EQ(recorder.callApp().get(), "Zoom");
    // The monitor starts on its own queue.
    EXPECT_TRUE(eventually([&] { return monitorHardware.listenerCount(AudioHardware::Property::processObjectList) == 1; }));

    watcher().setEnabled(false);
    EXPECT_EQ(current(), std::nullopt);
    // Nothing is watched any more, so the recorder loses the name even though it is still
    // recording.
    EXPECT_EQ(recorder.callApp().get(), std::nullopt);
    EXPECT_EQ(defaults.boolValue(CallWatcher::offersKey), false);
    // The monitor stops on its own queue too: the main thread does not wait for it.
    EXPECT_TRUE(eventually([&] { return monitorHardware.listenerCount(AudioHardware::Property::processObjectList) == 0; }));
    // A list the stopped monitor had already handed over is dropped.
    deliver({both(101, "us.zoom.xos")});
    // More than the four seconds a call needs, so a list that had been taken in would show.
    main.advance(5);
    EXPECT_EQ(current(), std::nullopt);

    watcher().setEnabled(true);
    ASSERT_EQ(deliveries.size(), 2u);
    // The front callback belongs to the monitor stopped earlier. It has to stay without effect
    // although the watcher is enabled again.
    deliveries.front()({both(101, "us.zoom.xos")});
    main.drain();
    main.advance(5);
    EXPECT_EQ(current(), std::nullopt) << "a list of the earlier monitor counted";
    deliver({both(101, "us.zoom.xos")});
    main.advance(4.1);
    // Id 1 again: switching on starts with a new detector state, and not with the calls from
    // before.
    EXPECT_EQ(current(), call(1, "us.zoom.xos", "Zoom"));
}

TEST_F(CallWatcherTest, TheRecordedCallIsTheOfferStandingWhenRecordingStarts) {
    deliver({both(101, "us.zoom.xos")});
    main.advance(4.1);
    startRecording();
    // Starting a recording takes the standing offer: it disappears and becomes the recorded call.
    EXPECT_EQ(offer(), std::nullopt);
    EXPECT_EQ(watcher().detector().recorded()->app, "us.zoom.xos");
    EXPECT_EQ(recorder.callApp().get(), "Zoom");

    // Stopped while the call goes on: not offered again.
    recorder.stop();
    // Both conditions are needed: the recording stops first, and the watcher's reaction, which
    // marks call 1 as declined, can come later.
    until([&] { return !recorder.isRecording() && watcher().detector().declined().contains(1); });
    main.drain();
    EXPECT_EQ(offer(), std::nullopt);
    EXPECT_EQ(recorder.callApp().get(), std::nullopt);
}

TEST_F(CallWatcherTest, SettingsOfTheWrongTypeReadAsTheirDefaults) {
    defaults.set(CallWatcher::offersKey, Json("yes"));
    // One element of the wrong type discards the whole setting. "us.zoom.xos" would be valid by
    // itself, yet the set stays empty; the map below behaves the same way.
    defaults.set(CallWatcher::disabledAppsKey, Json(Json::Array{Json("us.zoom.xos"), Json(3)}));
    defaults.set(CallWatcher::seenAppsKey, Json(Json::Object{{"us.zoom.xos", Json("Zoom")}, {"x", Json(1)}}));
    EXPECT_TRUE(watcher().isEnabled().get());
    EXPECT_TRUE(watcher().disabledApps()->empty());
    EXPECT_TRUE(watcher().seenApps()->empty());
}

TEST_F(CallWatcherTest, StoredSettingsAreRead) {
    defaults.set(CallWatcher::offersKey, Json(false));
    defaults.set(CallWatcher::disabledAppsKey, Json(Json::Array{Json("us.zoom.xos")}));
    defaults.set(CallWatcher::seenAppsKey, Json(Json::Object{{"us.zoom.xos", Json("Zoom")}}));
    EXPECT_FALSE(watcher().isEnabled().get());
    EXPECT_EQ(watcher().disabledApps().get(), std::set<std::string>{"us.zoom.xos"});
    EXPECT_EQ(watcher().seenApps()->size(), 1u);
    // With offers stored as off, building the watcher must not ask for a monitor at all.
    EXPECT_TRUE(deliveries.empty()) << "a monitor runs with offers off";
}

TEST_F(CallWatcherTest, WithoutListeningNoSettingIsReadOrWrittenAndNoMonitorRuns) {
    defaults.set(CallWatcher::offersKey, Json(false));
    // The stored false is ignored and the default, true, holds. The later watcher() calls return
    // this same watcher, still not listening.
    EXPECT_TRUE(watcher(false).isEnabled().get());
    EXPECT_TRUE(deliveries.empty());
    watcher().setOffers(false, "us.zoom.xos");
    EXPECT_FALSE(defaults.contains(CallWatcher::disabledAppsKey));
}

TEST_F(CallWatcherTest, AppNamesFallBackInOrder) {
    workspace.running = {{"org.example.running", "Бігун", 10}, {"org.example.nameless", "", 11}};
    // The running applications come with a process list.
    deliver({});
    // Installed after the watcher was made, so the installed applications are looked up when a
    // name is asked for.
    workspace.install("org.example.installed", "Installed.app");
    workspace.install("org.example.nameless", "Безіменний");
    // Each row gets one step further down the order than a plain match would.
    // "org.example..Missing." splits into org, example, an empty piece, Missing and an empty
    // piece; the last one that is not empty counts. "..." has none, so the id itself is returned.
    const struct {
        const char* bundleID;
        const char* name;
    } cases[] = {
        {"com.apple.FaceTime", "FaceTime"},          // the tables, on the lower-cased form
        {"org.example.running", "Бігун"},            // a running application
        {"org.example.installed", "Installed"},      // the installed one, ".app" left out
        {"org.example.nameless", "Безіменний"},      // a running one without a name passes
        {"org.example..Missing.", "Missing"},        // the last piece
        {"...", "..."},                              // no piece at all
    };
    for (const auto& c : cases) EXPECT_EQ(watcher().appNameForBundle(c.bundleID), c.name) << c.bundleID;
}

TEST_F(CallWatcherTest, TheSettingsListHoldsInstalledKnownAppsAndSeenOnesSortedByName) {
    // Known apps are listed under the watcher's own names, not the installed ones: "zoom" becomes
    // "Zoom" and "Teams" becomes "Microsoft Teams". The icon comes from the installation.
    workspace.install("us.zoom.xos", "zoom", "/opt/zoom/zoom.png");
    workspace.install("org.telegram.desktop", "Telegram Desktop", "telegram");
    workspace.install("com.microsoft.teams2", "Teams", "teams");
    workspace.install("org.example.seen", "Видимий", "seen");
    // Four remembered apps: one no longer installed, one installed under another name, one known
    // but not installed, and one both known and installed. The remembered name wins over the
    // installed "Видимий", but the known name "Telegram" wins over "Old".
    defaults.set(CallWatcher::seenAppsKey, Json(Json::Object{{"org.example.gone", Json("Ґанок")},
                                                             {"org.example.seen", Json("Гість")},
                                                             {"com.hnc.Discord", Json("Discord")},
                                                             {"org.telegram.desktop", Json("Old")}}));
    // Telegram is both installed and remembered and appears once. Apps that are not installed stay
    // in the list, without an icon.
    EXPECT_EQ(watcher().callApps(), (std::vector<CallAppItem>{
                                        // Ukrainian order: Cyrillic first, "ґ" after "г".
                                        {"org.example.seen", "Гість", "seen"},
                                        {"org.example.gone", "Ґанок", std::nullopt},
                                        {"com.hnc.Discord", "Discord", std::nullopt},
                                        {"com.microsoft.teams2", "Microsoft Teams", "teams"},
                                        {"org.telegram.desktop", "Telegram", "telegram"},
                                        {"us.zoom.xos", "Zoom", "/opt/zoom/zoom.png"},
                                    }));
}

}  // namespace
}  // namespace tovira
