// The real program's live recording panel through the private sound server,
// while the user is silent, talks and falls silent again: the microphone's
// problem line comes and goes, and the panel's controls stay where the
// pointer left them. Screenshots go into the build folder for a person to
// look at.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/timed_playback.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;
// The stop control's capsule, and the soft ground of a problem's line, in
// the light look.
constexpr std::uint32_t accentYellow = 0xFFC83D;
constexpr std::uint32_t waitingSoft = 0xFBF0D9;

class RecordingPanelBinarySoundServerTest : public SoundServerTest {};

TEST_F(RecordingPanelBinarySoundServerTest, TheControlsStayPutWhileTheMicrophonesProblemComesAndGoes) {
    DesktopSession desktop(output / "recording-panel-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "recording-panel-home");
    tovira.skipOnboarding();
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();
    ASSERT_TRUE(desktop.waitUntilPainted(main->frame));
    // The detail column, right of the sidebar, below the toolbar.
    const ScreenRect detail{main->frame.x + 300, main->frame.y + 60, main->frame.width - 300, main->frame.height - 60};
    const auto problemShown = [&] { return desktop.findColorBand(detail, waitingSoft).has_value(); };
    // The stop control: the one yellow capsule of the panel, once it is
    // whole (the today page's round record button is yellow too).
    const auto stopControl = [&]() -> std::optional<ScreenRect> {
        const auto capsule = desktop.findColor(detail, accentYellow, 6);
        if (!capsule || capsule->height < 40 || capsule->height > 64 || capsule->width < 2 * capsule->height) {
            return std::nullopt;
        }
        return capsule;
    };

    // The other side talks all along; the user is silent, talks, and falls
    // silent again.
    TimedPlayback speakers(SoundServerTest::speakers, std::nullopt, 0.5);
    speakers.play(TimedPlayback::tone(180, 0.5f, 440), hostNow() + 1'000'000'000);
    const auto talk = [] {
        auto voice = std::make_unique<TimedPlayback>(SoundServerTest::microphoneFeed, std::nullopt, 0.5);
        voice->play(TimedPlayback::tone(180, 0.5f, 1000), hostNow() + 1'000'000'000);
        return voice;
    };

    desktop.activate(main->id);
    desktop.key("ctrl+r");
    std::optional<ScreenRect> stop;
    ASSERT_TRUE(waitUntil([&] { return (stop = stopControl()) && problemShown(); }, DesktopSession::budget))
        << "no live panel telling the silent microphone\n" << tovira.log();
    // Two readings alike: the panel has settled.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto again = stopControl();
            const bool same = again && again->x == stop->x && again->y == stop->y;
            if (again) stop = again;
            return same;
        },
        DesktopSession::budget));
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "recording-panel-problem.png"));
    const auto stopsWhereItStood = [&](const char* when) {
        const auto now = stopControl();
        ASSERT_TRUE(now) << when;
        EXPECT_EQ(now->y, stop->y) << "the stop control moved " << when;
        EXPECT_EQ(now->x, stop->x) << "the stop control moved " << when;
    };

    std::unique_ptr<TimedPlayback> voice = talk();
    ASSERT_TRUE(waitUntil([&] { return !problemShown(); }, DesktopSession::budget))
        << "the problem stayed while the user talked\n" << tovira.log();
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "recording-panel.png"));
    stopsWhereItStood("when the problem went");

    voice.reset();
    ASSERT_TRUE(waitUntil(problemShown, DesktopSession::budget))
        << "the microphone falling silent again was not told\n" << tovira.log();
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "recording-panel-problem-again.png"));
    stopsWhereItStood("when the problem came back");

    // A click where the control stood stops the recording.
    desktop.click(*stop);
    EXPECT_TRUE(waitUntil([&] { return !stopControl(); }, DesktopSession::budget))
        << "the click did not stop the recording\n" << tovira.log();
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

}  // namespace
}  // namespace tovira::testing
