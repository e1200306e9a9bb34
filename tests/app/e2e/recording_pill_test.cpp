// The floating pill of the real program on a desktop of the test's own,
// recording through the private sound server: a recording started with
// Ctrl+R in the main window, or from the tray panel, shows in the pill at
// the top right of the work area while the main window is minimised, or
// covered by another program's window (also where part of it lies off the
// screen), also right after the first run; the pill goes when the window
// comes back, and its stop button ends the recording. Screenshots of the
// pill and of the screen go to the build folder.

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;
constexpr std::uint32_t accentYellow = 0xFFC83D;
const ScreenRect wholeScreen{0, 0, 1400, 900};

// The meetings on disk, and how many of them are being recorded.
struct MeetingsOnDisk {
    int count = 0;
    int recording = 0;
};

MeetingsOnDisk meetingsOnDisk(const std::filesystem::path& meetings) {
    MeetingsOnDisk found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(meetings, error)) {
        std::ifstream in(entry.path() / "meeting.json");
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        ++found.count;
        if (text.str().find("\"recording\"") != std::string::npos) ++found.recording;
    }
    return found;
}

class RecordingPillSoundServerTest : public SoundServerTest {
protected:
    // The pill: a window of the program one line high, narrower than the
    // tray panel, wider than the tray icon.
    static std::optional<ScreenWindow> findPill(const DesktopSession& desktop) {
        for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
            const ScreenRect& r = window.frame;
            if (r.height >= 30 && r.height <= 60 && r.width > 64 && r.width < 290) return window;
        }
        return std::nullopt;
    }
    static std::optional<ScreenWindow> waitForPill(const DesktopSession& desktop) {
        std::optional<ScreenWindow> pill;
        waitUntil([&] { return (pill = findPill(desktop)).has_value(); }, DesktopSession::budget);
        return pill;
    }
    static bool waitUntilPillGone(const DesktopSession& desktop) {
        return waitUntil([&] { return !findPill(desktop); }, DesktopSession::budget);
    }
    bool waitForRecordings(const ToviraInstance& tovira, int count, int recording) {
        return waitUntil(
            [&] {
                const MeetingsOnDisk now = meetingsOnDisk(tovira.meetingsFolder());
                return now.count >= count && now.recording == recording;
            },
            DesktopSession::budget);
    }
    // Minimises the main window and checks the pill shows at its default
    // place, the top right of the work area: 20 in from the right, 12 down.
    std::optional<ScreenWindow> minimizeForPill(const DesktopSession& desktop, const ScreenWindow& main,
                                                const std::string& screenshot) {
        desktop.minimize(main.id);
        const std::optional<ScreenWindow> pill = waitForPill(desktop);
        EXPECT_TRUE(pill) << "no pill while recording with the main window minimised";
        if (!pill) return pill;
        const std::optional<ScreenRect> area = desktop.workArea();
        EXPECT_TRUE(area);
        if (area) {
            EXPECT_NEAR(pill->frame.x + pill->frame.width, area->x + area->width - 20, 2);
            EXPECT_NEAR(pill->frame.y, area->y + 12, 2);
        }
        EXPECT_TRUE(desktop.waitUntilPainted(pill->frame));
        EXPECT_TRUE(desktop.screenshot(pill->frame, output / screenshot));
        return pill;
    }
    // The tray panel's yellow row, while the panel is open.
    static std::optional<ScreenRect> panelRow(const DesktopSession& desktop) {
        for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
            if (window.frame.width < 290 || window.frame.width > 340 || window.frame.y >= 120) continue;
            const std::optional<ScreenRect> row = desktop.findColorBand(window.frame, accentYellow);
            if (row && row->height >= 20) return row;
        }
        return std::nullopt;
    }
    // The stop button is the pill's rightmost 40 points.
    static void clickStop(const DesktopSession& desktop, const ScreenWindow& pill) {
        desktop.click(pill.frame.x + pill.frame.width - 20, pill.frame.centerY());
    }
    // With the main window in front and recording: another program's
    // window over all of the screen brings the pill; the main window raised
    // above it sends the pill away. The recording stops with Ctrl+R.
    void coverAndRaise(const DesktopSession& desktop, const ToviraInstance& tovira, const ScreenWindow& main,
                       const std::string& name) {
        EXPECT_FALSE(findPill(desktop)) << "the pill shows beside the main window";
        EXPECT_TRUE(desktop.screenshot(wholeScreen, output / (name + "-main-in-front.png")));
        ChildProcess program({TOVIRA_TEXT_FIELD_WINDOW, "--title", "Cover"}, desktop.environment(),
                             output / (name + "-cover.log"));
        const std::optional<ScreenWindow> cover = desktop.waitForWindow("Cover");
        ASSERT_TRUE(cover) << "the other program showed no window";
        desktop.moveResize(cover->id, wholeScreen);
        const std::optional<ScreenWindow> pill = waitForPill(desktop);
        ASSERT_TRUE(pill) << "no pill while another program's window covers the main window\n" << tovira.log();
        EXPECT_TRUE(desktop.waitUntilPainted(pill->frame));
        EXPECT_TRUE(desktop.screenshot(wholeScreen, output / (name + "-covered.png")));

        desktop.activate(main.id);
        EXPECT_TRUE(waitUntilPillGone(desktop)) << "the pill stayed with the main window raised";
        EXPECT_TRUE(desktop.screenshot(wholeScreen, output / (name + "-raised.png")));
        desktop.key("ctrl+r");
        EXPECT_TRUE(waitForRecordings(tovira, 0, 0)) << "Ctrl+R did not stop the recording\n" << tovira.log();
    }
};

TEST_F(RecordingPillSoundServerTest, ThePillShowsARecordingWhileTheMainWindowIsMinimised) {
    DesktopSession desktop(output / "pill-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "pill-home");
    tovira.skipOnboarding();
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();
    const std::optional<ScreenWindow> icon = desktop.waitForTrayIcon("tovira");
    ASSERT_TRUE(icon) << "the tray icon did not appear\n" << tovira.log();
    EXPECT_FALSE(findPill(desktop)) << "a pill with nothing recorded";

    // Ctrl+R in the main window starts a recording; the window on screen keeps the pill away.
    desktop.activate(main->id);
    // With the Ukrainian layout first, as this program's users type: Ctrl+R
    // is the R key, whatever letter it types.
    ASSERT_TRUE(runForOutput({"setxkbmap", "-layout", "ua,us"}, desktop.environment()))
        << "needs setxkbmap (scripts/deps installs it from scripts/packages.txt)";
    desktop.key("ctrl+Cyrillic_ka");
    ASSERT_TRUE(waitForRecordings(tovira, 1, 1)) << "Ctrl+R started no recording\n" << tovira.log();
    EXPECT_FALSE(findPill(desktop)) << "the pill shows beside the main window";

    std::optional<ScreenWindow> pill = minimizeForPill(desktop, *main, "pill-recording.png");
    ASSERT_TRUE(pill) << tovira.log();
    desktop.activate(main->id);
    EXPECT_TRUE(waitUntilPillGone(desktop)) << "the pill stayed with the main window back";

    pill = minimizeForPill(desktop, *main, "pill-recording-again.png");
    ASSERT_TRUE(pill) << tovira.log();
    clickStop(desktop, *pill);
    ASSERT_TRUE(waitForRecordings(tovira, 0, 0)) << "the pill's stop button did not stop\n" << tovira.log();
    EXPECT_TRUE(waitUntilPillGone(desktop)) << "the pill stayed after the recording";

    // From the tray panel, with the main window minimised.
    desktop.click(icon->frame);
    std::optional<ScreenRect> record;
    ASSERT_TRUE(waitUntil([&] { return (record = panelRow(desktop)).has_value(); }, DesktopSession::budget))
        << "a click on the tray icon showed no record row\n" << tovira.log();
    const int before = meetingsOnDisk(tovira.meetingsFolder()).count;
    desktop.click(*record);
    ASSERT_TRUE(waitForRecordings(tovira, before + 1, 1)) << "the panel started no recording\n" << tovira.log();
    // The panel goes with a second click on the icon; the main window is
    // still minimised, so the pill shows.
    desktop.click(icon->frame);
    EXPECT_TRUE(waitUntil([&] { return !panelRow(desktop); }, DesktopSession::budget)) << "the panel stayed open";
    pill = waitForPill(desktop);
    ASSERT_TRUE(pill) << "no pill for a recording from the tray\n" << tovira.log();
    clickStop(desktop, *pill);
    ASSERT_TRUE(waitForRecordings(tovira, 0, 0)) << "the pill's stop button did not stop\n" << tovira.log();

    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

TEST_F(RecordingPillSoundServerTest, ThePillShowsWhileAnotherProgramsWindowCoversTheMainWindow) {
    DesktopSession desktop(output / "pill-cover-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "pill-cover-home");
    tovira.skipOnboarding();
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();
    desktop.activate(main->id);
    desktop.key("ctrl+r");
    ASSERT_TRUE(waitForRecordings(tovira, 1, 1)) << "Ctrl+R started no recording\n" << tovira.log();
    coverAndRaise(desktop, tovira, *main, "pill-cover");
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

// What lies past the screen's edge is out of sight already: with the main
// window pushed partly off the screen, a window over the whole screen
// leaves nothing of it in sight.
TEST_F(RecordingPillSoundServerTest, ThePillShowsWhileTheRestOfAMainWindowPartlyOffTheScreenIsCovered) {
    DesktopSession desktop(output / "pill-off-screen-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "pill-off-screen-home");
    tovira.skipOnboarding();
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();
    // Asked until it holds: the program centres its window once the window
    // manager's frame is known, which can come after the first move.
    const ScreenRect halfOff{wholeScreen.width / 2, main->frame.y, main->frame.width, main->frame.height};
    std::optional<ScreenRect> moved;
    ASSERT_TRUE(waitUntil(
        [&] {
            moved = desktop.frame(main->id);
            if (moved && moved->x + moved->width > wholeScreen.width) return true;
            desktop.moveResize(main->id, halfOff);
            return false;
        },
        DesktopSession::budget))
        << "the window manager kept the main window on the screen";
    desktop.activate(main->id);
    desktop.key("ctrl+r");
    ASSERT_TRUE(waitForRecordings(tovira, 1, 1)) << "Ctrl+R started no recording\n" << tovira.log();
    coverAndRaise(desktop, tovira, ScreenWindow{main->id, *moved}, "pill-off-screen");
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

// Whether what the screen shows inside `rect` differs from `before`.
bool differs(const DesktopSession& desktop, const ScreenRect& rect, const QImage& before,
             const std::filesystem::path& png) {
    return desktop.screenshot(rect, png) && QImage(QString::fromStdString(png.string())) != before;
}

TEST_F(RecordingPillSoundServerTest, RightAfterTheFirstRunThePillKnowsTheMainWindow) {
    DesktopSession desktop(output / "pill-first-run-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "pill-first-run-home");
    // The tour starts the model downloads; here they reach no server.
    const std::string nowhere = "http://127.0.0.1:9";
    tovira.start({{"https_proxy", nowhere}, {"HTTPS_PROXY", nowhere}, {"http_proxy", nowhere}});
    const std::optional<ScreenWindow> tour = desktop.waitForWindow("Знайомство з Tovira");
    ASSERT_TRUE(tour) << "the first run did not open\n" << tovira.log();
    EXPECT_TRUE(desktop.screenshot(tour->frame, output / "pill-first-run-tour.png"));

    // Through every step with its primary button (Return), the recording
    // check's five seconds included, as far as the last step's "Відкрити
    // Tovira"; each press waits until the window has answered it (a button
    // that waits for the check answers nothing, and is pressed again).
    const std::filesystem::path step = output / "pill-first-run-step.png";
    std::optional<ScreenWindow> main;
    waitUntil(
        [&] {
            if ((main = desktop.waitForWindow("Tovira", 0))) return true;
            if (!desktop.screenshot(tour->frame, step)) return false;
            const QImage before(QString::fromStdString(step.string()));
            desktop.activate(tour->id);
            desktop.key("Return");
            waitUntil([&] { return desktop.waitForWindow("Tovira", 0) || differs(desktop, tour->frame, before, step); },
                      10);
            return false;
        },
        2 * DesktopSession::budget);
    ASSERT_TRUE(main) << "the first run did not end in the main window\n" << tovira.log();
    EXPECT_TRUE(desktop.waitUntilGone("Знайомство з Tovira"));

    desktop.activate(main->id);
    desktop.key("ctrl+r");
    ASSERT_TRUE(waitForRecordings(tovira, 1, 1)) << "Ctrl+R started no recording\n" << tovira.log();
    coverAndRaise(desktop, tovira, *main, "pill-first-run");
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

}  // namespace
}  // namespace tovira::testing
