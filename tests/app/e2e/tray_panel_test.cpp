// The tray panel of the real program on a desktop of the test's own: it
// closes as a menu does when the user turns to another program, on Escape
// and once the recording is stopped; its keys work; and the tray icon shows
// a recording in a mark that fills its slot. Screenshots go to the build
// folder.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"
#include "support/child_process.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;
// The panel's record and stop rows.
constexpr std::uint32_t accentYellow = 0xFFC83D;

// The tray panel: a window of the program a menu's width, near the tray.
std::optional<ScreenWindow> findPanel(const DesktopSession& desktop) {
    for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
        if (window.frame.width >= 290 && window.frame.width <= 340 && window.frame.y < 120) return window;
    }
    return std::nullopt;
}

// The meetings on disk still being recorded.
int recordingsOnDisk(const std::filesystem::path& meetings) {
    std::error_code error;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(meetings, error)) {
        std::ifstream in(entry.path() / "meeting.json");
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("\"recording\"") != std::string::npos) ++count;
    }
    return count;
}

class TrayPanelSoundServerTest : public SoundServerTest {
protected:
    // The program on a desktop of its own, with its main window and its
    // tray icon up; false when the desktop cannot be had.
    bool start(const std::string& name) {
        desktop.emplace(output / (name + "-desktop"));
        if (!desktop->missing().empty()) return false;
        tovira.emplace(*desktop, output / (name + "-home"));
        tovira->skipOnboarding();
        tovira->start();
        main = desktop->waitForWindow("Tovira");
        icon = desktop->waitForTrayIcon("tovira");
        return true;
    }
    std::optional<ScreenWindow> openPanel() {
        // Where the icon is by now: the tray may have placed it anew since.
        desktop->click(desktop->frame(icon->id).value_or(icon->frame));
        std::optional<ScreenWindow> panel;
        if (!waitUntil([&] { return (panel = findPanel(*desktop)).has_value(); }, DesktopSession::budget)) return {};
        desktop->waitUntilPainted(panel->frame);
        return panel;
    }
    bool waitUntilPanelGone() {
        return waitUntil([&] { return !findPanel(*desktop); }, DesktopSession::budget);
    }
    // The panel's yellow row, at least `below` pixels under its top.
    std::optional<ScreenRect> waitForYellowRow(const ScreenWindow& panel, int below = 0) {
        std::optional<ScreenRect> row;
        waitUntil(
            [&] {
                row = desktop->findColorBand(panel.frame, accentYellow);
                return row && row->height >= 20 && row->y - panel.frame.y >= below;
            },
            DesktopSession::budget);
        return row;
    }

    std::optional<DesktopSession> desktop;
    std::optional<ToviraInstance> tovira;
    std::optional<ScreenWindow> main;
    std::optional<ScreenWindow> icon;
};

TEST_F(TrayPanelSoundServerTest, AClickIntoAnotherProgramClosesThePanel) {
    if (!start("tray-other-program")) GTEST_SKIP() << desktop->missing();
    ASSERT_TRUE(main && icon) << "no main window or no tray icon\n" << tovira->log();
    // Another program's window, clear of where the panel opens, over the
    // main window as the program in use is.
    ChildProcess other({TOVIRA_TEXT_FIELD_WINDOW, "--title", "Other"}, desktop->environment(),
                       output / "tray-other-program.log");
    const std::optional<ScreenWindow> otherWindow = desktop->waitForWindow("Other");
    ASSERT_TRUE(otherWindow) << "the other program's window did not open";
    desktop->moveResize(otherWindow->id, {80, 500, otherWindow->frame.width, otherWindow->frame.height});
    desktop->activate(otherWindow->id);
    const std::optional<ScreenRect> otherFrame = desktop->frame(otherWindow->id);
    ASSERT_TRUE(otherFrame);

    std::optional<ScreenWindow> panel = openPanel();
    ASSERT_TRUE(panel) << "a click on the tray icon did not open the panel\n" << tovira->log();
    EXPECT_TRUE(desktop->screenshot(panel->frame, output / "tray-panel-open.png"));
    desktop->click(*otherFrame);
    EXPECT_TRUE(waitUntilPanelGone()) << "the panel stayed over another program that has the focus";
    EXPECT_TRUE(desktop->screenshot({0, 0, 1400, 900}, output / "tray-panel-after-other-program.png"));

    // Clicked again at once, the icon opens it again.
    panel = openPanel();
    EXPECT_TRUE(panel) << "the panel did not open again\n" << tovira->log();
    EXPECT_EQ(tovira->stop(), 0) << tovira->log();
}

// A click on the bare desktop moves the focus nowhere, yet the user has
// turned away as surely as with a click into another program.
TEST_F(TrayPanelSoundServerTest, AClickOnTheBareDesktopClosesThePanelAndItsOwnClicksDoNot) {
    if (!start("tray-desktop")) GTEST_SKIP() << desktop->missing();
    ASSERT_TRUE(main && icon) << "no main window or no tray icon\n" << tovira->log();
    std::optional<ScreenWindow> panel = openPanel();
    ASSERT_TRUE(panel) << "a click on the tray icon did not open the panel\n" << tovira->log();

    // A click on the panel's record row records, and the panel stays.
    const std::optional<ScreenRect> record = waitForYellowRow(*panel);
    ASSERT_TRUE(record) << "the panel shows no record row";
    desktop->click(*record);
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(tovira->meetingsFolder()) == 1; }, DesktopSession::budget))
        << "a click on the record row started no recording\n" << tovira->log();
    ASSERT_TRUE(waitForYellowRow(*panel, record->y - panel->frame.y + 20)) << "the panel shows no stop row";

    // A point of the desktop that no window covers, clear of the main
    // window and of the panel as it is now, grown by its stop and problem
    // rows.
    panel = findPanel(*desktop);
    ASSERT_TRUE(panel) << "the panel closed on a click of its own";
    const ScreenRect mainFrame = *desktop->frame(main->id);
    const auto inside = [](const ScreenRect& point, const ScreenRect& rect) {
        return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
    };
    std::optional<ScreenRect> bare;
    for (const ScreenRect candidate : {ScreenRect{20, 860, 1, 1}, ScreenRect{1380, 860, 1, 1}, ScreenRect{20, 300, 1, 1},
                                       ScreenRect{1380, 600, 1, 1}}) {
        if (!inside(candidate, mainFrame) && !inside(candidate, panel->frame)) {
            bare = candidate;
            break;
        }
    }
    ASSERT_TRUE(bare) << "the main window leaves no desktop in sight";
    desktop->click(*bare);
    EXPECT_TRUE(waitUntilPanelGone()) << "the panel stayed after a click on the desktop";
    EXPECT_TRUE(desktop->screenshot({0, 0, 1400, 900}, output / "tray-panel-after-desktop.png"));

    // The icon opens it again, and its second click closes it.
    ASSERT_TRUE(openPanel()) << "the panel did not open again\n" << tovira->log();
    desktop->click(icon->frame);
    EXPECT_TRUE(waitUntilPanelGone()) << "a second click on the icon left the panel open";
    EXPECT_EQ(tovira->stop(), 0) << tovira->log();
}

TEST_F(TrayPanelSoundServerTest, EscapeClosesThePanel) {
    if (!start("tray-escape")) GTEST_SKIP() << desktop->missing();
    ASSERT_TRUE(main && icon) << "no main window or no tray icon\n" << tovira->log();
    ASSERT_TRUE(openPanel()) << "a click on the tray icon did not open the panel\n" << tovira->log();
    desktop->key("Escape");
    EXPECT_TRUE(waitUntilPanelGone()) << "Escape left the panel open";
    EXPECT_EQ(tovira->stop(), 0) << tovira->log();
}

TEST_F(TrayPanelSoundServerTest, ItsKeysRecordTheIconShowsTheRecordingAtTraySizeAndStoppingClosesIt) {
    if (!start("tray-recording")) GTEST_SKIP() << desktop->missing();
    ASSERT_TRUE(main && icon) << "no main window or no tray icon\n" << tovira->log();
    std::optional<ScreenWindow> panel = openPanel();
    ASSERT_TRUE(panel) << "a click on the tray icon did not open the panel\n" << tovira->log();
    const std::optional<ScreenRect> record = waitForYellowRow(*panel);
    ASSERT_TRUE(record) << "the panel shows no record row";
    // Ctrl+R records, and the panel stays on the recording's rows.
    desktop->key("ctrl+r");
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(tovira->meetingsFolder()) == 1; }, DesktopSession::budget))
        << "Ctrl+R in the panel started no recording\n" << tovira->log();
    panel = findPanel(*desktop);
    ASSERT_TRUE(panel) << "the panel closed when the recording started";
    const std::optional<ScreenRect> stop = waitForYellowRow(*panel, record->y - panel->frame.y + 20);
    ASSERT_TRUE(stop) << "the panel shows no stop row\n" << tovira->log();
    EXPECT_TRUE(desktop->screenshot(panel->frame, output / "tray-panel-recording.png"));

    // The icon, while recording, is a mark as tall as most of its slot: the
    // rows of its solid ink span more than half the slot (a badge with a
    // timer beside the bars, scaled into the square, spans a few pixels).
    const std::optional<ScreenWindow> recordingIcon = desktop->waitForTrayIcon("tovira");
    ASSERT_TRUE(recordingIcon);
    std::optional<ScreenRect> ink;
    const bool tall = waitUntil(
        [&] {
            const auto bands = desktop->inkBands(recordingIcon->frame, 80);
            if (!bands || bands->empty()) return false;
            ink = ScreenRect{recordingIcon->frame.x, bands->front().y, recordingIcon->frame.width,
                             bands->back().y + bands->back().height - bands->front().y};
            return ink->height * 2 > recordingIcon->frame.height;
        },
        DesktopSession::budget);
    EXPECT_TRUE(desktop->screenshot(recordingIcon->frame, output / "tray-icon-recording.png"));
    EXPECT_TRUE(tall) << "the recording mark spans " << (ink ? ink->height : 0) << " of the slot's "
                      << recordingIcon->frame.height << " pixels";

    // "Зупинити запис" stops, and the panel goes.
    desktop->click(*stop);
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(tovira->meetingsFolder()) == 0; }, DesktopSession::budget))
        << "the recording did not stop\n" << tovira->log();
    EXPECT_TRUE(waitUntilPanelGone()) << "the panel stayed after the recording stopped";
    EXPECT_TRUE(desktop->screenshot(icon->frame, output / "tray-icon-idle.png"));
    EXPECT_EQ(tovira->stop(), 0) << tovira->log();
}

}  // namespace
}  // namespace tovira::testing
