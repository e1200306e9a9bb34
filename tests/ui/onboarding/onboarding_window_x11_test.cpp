// The first-run window on a real X server with a window manager: a private
// Xvfb with openbox, started by the test, and a child process of the same
// executable that opens the window there and walks it with the keyboard.

#include "ui/qt/qt_keywords.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/recording_permissions.h"
#include "base/defaults.h"
#include "onboarding_fakes.h"
#include "platform/fake/fake_login_item.h"
#include "platform/fake/fake_network_monitor.h"
#include "platform/fake/fake_permissions.h"
#include "support/private_desktop.h"
#include "support/temp_dir.h"
#include "ui/kit/kit.h"
#include "ui/onboarding/live_onboarding.h"
#include "ui/qt/appearance.h"
#include "ui/qt/window_host.h"
#include "ui/qt/x11_connection.h"
#include "../qt/qt_fixture.h"

namespace tovira::qt::testing {
namespace {

using namespace ::tovira::testing;
using Status = RecordingPermissions::Status;
using Result = OnboardingCheck::Result;

bool inChild() { return PrivateDesktop::inChild(); }

TEST(OnboardingWindowOnX11Test, EveryPageCanBeWalkedWithTheKeyboardInBothLooks) {
    // The child runs the same executable, so this guard keeps it from opening a private desktop of
    // its own.
    if (inChild()) GTEST_SKIP() << "this is the child";
    // The desktop is a local object, so it outlives the child process that runs on it below.
    const PrivateDesktop desktop;
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    const auto child = desktop.runThisProgram("OnboardingWindowOnX11Child.*", 120);
    // The filter matches one test, WalksEveryPage, hence the 1. The child's output is attached,
    // since its failures would otherwise not be visible here.
    EXPECT_TRUE(child.passed(1)) << child.output;
}

// The child's side, on the private server.
class OnboardingWindowOnX11Child : public QtTest {
protected:
    // A skip or a fatal failure here keeps the test body from running, so the walk can rely on
    // X11, a window manager and both scenes being there.
    void SetUp() override {
        if (!inChild()) GTEST_SKIP() << "runs inside OnboardingWindowOnX11Test's own X server";
        application();
        auto x11 = X11Connection::ofApplication();
        ASSERT_TRUE(x11) << "Qt is not on X11";
        // A window manager sets this property on the root window once it is running. It starts
        // separately from this process, so the test waits for it before relying on activation,
        // frames or placement.
        ASSERT_TRUE(waitUntil([&] { return !x11->listProperty(x11->root(), "_NET_SUPPORTING_WM_CHECK").empty(); }, 60000))
            << "no window manager";
        models.speech = package("speech", ModelPurpose::speech, 600'000'000);
        models.summary = package("summary", ModelPurpose::summary, 3'000'000'000);
        fakePermissions.microphone = Permissions::CaptureAuthorization::notDetermined;
        fakePermissions.microphoneGrants = true;
        // The permissions object was built before this function ran, so it has to read the changed
        // fake again.
        permissions.refresh();
        permissions.setOtherApps(Status::notAsked);
        // The content is a function, so the live page is built when the window opens, after the
        // whole fixture exists.
        windows.addScene({.id = "onboarding",
                          .title = "Tovira",
                          .content = [this] { return kit::View(LiveOnboarding{&services}); },
                          .sizesToContent = true,
                          .hidesTitleBar = true});
        windows.addScene({.id = "main", .title = "Tovira", .content = [] { return kit::View(kit::Text("Головне")); },
                          .defaultSize = kit::Size{1180, 780}});
    }

    // Passes along others and test, which start as null and are dereferenced by walk, so walk may
    // use them only once the page has asked for its flow. The last argument ignores its input and
    // returns one fixed line, the text that walk waits for after the recording.
    std::unique_ptr<OnboardingFlow> makeFlow() {
        return scriptedFlow(queue, network, login, temporary.path(), others, test,
                            [](const auto&, const auto&, const auto&) {
                                return std::vector<TranscriptSegment>{
                                    {.id = 1, .start = 0.4, .end = 1.6, .text = "Привіт, Tovira", .speaker = "me"}};
                            });
    }

    SceneWindow* onboarding() { return windows.window("onboarding"); }
    // Work on the test queue does not run by itself, so each round drains it and redraws the page
    // before asking whether the condition holds. The window may be closed already, which is why it
    // is looked up again each time.
    bool settled(const std::function<bool()>& done) {
        // A budget that holds on a busy two-core machine running other X tests.
        return waitUntil(
            [&] {
                queue.drain();
                if (auto* window = onboarding()) window->view().updateNow();
                return done();
            },
            60000);
    }
    // False when the window is closed, so it can be polled while the window comes and goes.
    bool shows(const std::string& text) {
        auto* window = onboarding();
        return window && window->view().tree().find(kit::Query::text(text)).has_value();
    }
    // Sends a real key through the X server and blocks until the tool exits; a tool that cannot
    // start gives a nonzero result as well. The window handles the key later, when the event loop
    // runs inside settled.
    void key(const char* name) { ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(name)}), 0); }
    void shoot(const std::string& name) {
        // Let every animation of the page run to its end first.
        queue.advance(1);
        // The condition holds at once, so this is a single round of draining and redrawing to
        // bring the page up to date with the advanced clock.
        settled([] { return true; });
        std::filesystem::create_directories(shots);
        ASSERT_TRUE(onboarding()->grab().save(QString::fromStdString((shots / (name + ".png")).string())));
    }
    // Used in failure messages to tell where the keyboard was: none means nothing had focus, gone
    // means the focused node is no longer in the tree.
    std::string focusName() {
        auto& tree = onboarding()->view().tree();
        auto id = tree.focused();
        if (!id) return "none";
        auto node = tree.node(*id);
        return node ? node->kind() + ":" + node->accessibilityLabel() + ":" + node->text() : "gone";
    }
    // Presses Return and waits for the page to move to `counter`.
    void next(const std::string& counter) {
        key("Return");
        ASSERT_TRUE(settled([&] { return shows(counter); })) << "did not reach " << counter << " focus " << focusName();
    }

    // Walks every page with the keyboard in one look, a screenshot of each.
    void walk(kit::ColorScheme scheme, const std::string& look) {
        // The look is set before the window opens, so the page is drawn in it from the start.
        appearance.setForced(scheme);
        windows.openWindow("onboarding");
        SceneWindow* window = onboarding();
        ASSERT_NE(window, nullptr);
        // Visible is what Qt was asked for; exposed means the window has really appeared on the
        // screen.
        ASSERT_TRUE(settled([&] { return window->isVisible() && window->windowHandle()->isExposed(); })) << "never shown";
        // The keys go where the window manager sends them: to this window.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                     QString::number(window->winId())}),
                  0);
        ASSERT_TRUE(settled([&] { return window->isActiveWindow(); })) << "never active";
        // Sized to the page, in the window manager's frame (its close
        // control), in the middle of the screen.
        EXPECT_EQ(window->size(), QSize(760, 540));
        EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
        const QRect screen = window->screen()->availableGeometry();
        // Two pixels of play absorb the rounding of centres when a frame or the screen has an odd
        // or even size.
        EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 2);
        EXPECT_LE(std::abs(window->frameGeometry().center().y() - screen.center().y()), 2);
        ASSERT_TRUE(settled([&] { return shows("Крок 1 з 7"); }));
        shoot(look + "-1-welcome");
        next("Крок 2 з 7");
        // The speech model alone is at 42 %, but the pill has to show the overall 12 %. The total
        // is the sum of both packages: 0.6 + 3.0 = 3.6 GB.
        models.setState("speech", ModelReadiness::downloading(0.42));
        models.progress = 0.12;
        models.bytes = 3'600'000'000;
        ASSERT_TRUE(settled([&] { return shows("Моделі · 12 %"); }));
        shoot(look + "-2-models");
        next("Крок 3 з 7");
        shoot(look + "-3-microphone");
        // Return asks for the microphone; the answer moves the button on.
        key("Return");
        ASSERT_TRUE(settled([&] { return shows("Мікрофон дозволено"); }));
        shoot(look + "-3-microphone-allowed");
        next("Крок 4 з 7");
        // Without this the primary button would ask for the permission on Return instead of moving
        // on to step 5.
        permissions.setOtherApps(Status::allowed);
        OnboardingCheck::State heard;
        heard.others = Result::heard;
        heard.history = std::vector<OnboardingCheck::Levels>(30, {.me = 0, .others = 0.7f});
        others->setState(heard);
        ASSERT_TRUE(settled([&] { return shows("Чуємо звук інших програм"); }));
        shoot(look + "-4-other-apps");
        next("Крок 5 з 7");
        shoot(look + "-5-check");
        key("Return");
        // The recording has to be under way before its result is handed over below.
        ASSERT_TRUE(settled([&] { return test->isRunning(); }));
        models.setState("speech", ModelReadiness::ready());
        OnboardingCheck::State done;
        done.me = Result::heard;
        done.others = Result::heard;
        done.elapsed = 5;
        // 50 samples are more than the 34 bars a history is drawn with, so this page also goes
        // through the squeezing. My levels climb from 0.2 to 0.485 and the others' from 0 to 0.7,
        // both in repeating ramps.
        for (int i = 0; i < 50; ++i) done.history.push_back({.me = 0.2f + 0.015f * (i % 20), .others = 0.1f * (i % 8)});
        test->finish(done);
        ASSERT_TRUE(settled([&] { return shows("Привіт, Tovira"); }));
        shoot(look + "-5-check-done");
        next("Крок 6 з 7");
        shoot(look + "-6-dictation");
        // Dictation was left off, and the step still moves on, as its button then offers to skip.
        next("Крок 7 з 7");
        shoot(look + "-7-done");
        key("Return");
        // Finishing has to do both, close this window and open the main one; waiting for one alone
        // could pass halfway through.
        ASSERT_TRUE(settled([&] { return !windows.isOpen("onboarding") && windows.isOpen("main"); }));
        EXPECT_EQ(defaults.boolValue("onboardingDone"), true);
        EXPECT_EQ(defaults.boolValue("recordingSetupShown"), true);
        // Leaves no main window behind, since the next walk takes an open one as proof that it has
        // finished.
        windows.dismissWindow("main");
        settled([] { return true; });
    }

    Appearance appearance;
    // Members are built in the order they are declared, so the appearance has to come before the
    // windows that use it, and likewise the fake permissions and the signal before permissions.
    WindowHost windows{host, appearance};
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
    ::tovira::testing::TempDir temporary;
    ScriptedCheck* others = nullptr;
    ScriptedCheck* test = nullptr;
    // Comes after the objects it names, and hands the page this fixture's own makeFlow, so the
    // page runs on the scripted checks.
    LiveOnboarding::Services services{.permissions = permissions,
                                      .recorder = recorder,
                                      .models = models,
                                      .dictation = dictation,
                                      .calls = calls,
                                      .defaults = defaults,
                                      .playWelcome = [] {},
                                      .becameActive = becameActive,
                                      .makeFlow = [this] { return makeFlow(); }};
    // Taken from the working directory when the fixture is built; shoot creates the folder if it
    // is missing, and the look in each file name keeps the two walks apart.
    const std::filesystem::path shots = std::filesystem::current_path() / "onboarding-pages";
};

TEST_F(OnboardingWindowOnX11Child, WalksEveryPage) {
    walk(kit::ColorScheme::light, "light");
    // A new window starts a new first run at its first page.
    permissions.setMicrophone(Status::notAsked);
    // The first walk left both permissions allowed. They go back to notAsked, or Return on the
    // microphone step would move on instead of asking.
    permissions.setOtherApps(Status::notAsked);
    models.setState("speech", ModelReadiness::missing());
    walk(kit::ColorScheme::dark, "dark");
}

}  // namespace
}  // namespace tovira::qt::testing
