// The real program on a desktop of the test's own, recording through the
// private sound server: the tray icon, its panel, a meeting recorded from
// it with a tone in each track, and the windows in both looks, left as
// screenshots in the build folder for a person to look at.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <span>
#include <sstream>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/timed_playback.h"
#include "tone_tracks.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;
constexpr std::uint32_t accentYellow = 0xFFC83D;

// How strongly `frequency` sounds in `samples` (48 kHz), by the Goertzel
// filter's power, per sample: for a pure tone, a quarter of its amplitude squared.
double power(std::span<const float> samples, double frequency) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / 48000);
    double previous = 0, beforePrevious = 0;
    for (const float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double value = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return value / double(samples.size() * samples.size());
}

// For how long `frequency` sounds clearly in `samples`, above `other`. Counted
// in tenths of a second, each on its own: a capture may skip or repeat a few
// samples on a busy machine, which breaks the phase of one long sum but not
// what is heard.
double secondsOfTone(const std::vector<float>& samples, double frequency, double other) {
    constexpr std::size_t tenth = 4800;
    int heard = 0;
    for (std::size_t start = 0; start + tenth <= samples.size(); start += tenth) {
        const std::span<const float> block(samples.data() + start, tenth);
        const double tone = power(block, frequency);
        if (tone > 0.01 && tone > 20 * power(block, other)) ++heard;
    }
    return heard / 10.0;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The one meeting folder there is, once its record is there.
std::optional<std::filesystem::path> onlyMeeting(const std::filesystem::path& meetings) {
    std::optional<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(meetings, error)) {
        if (std::filesystem::exists(entry.path() / "meeting.json")) found = entry.path();
    }
    return found;
}

class ToviraBinarySoundServerTest : public SoundServerTest {
protected:
    // The tray panel: the program's window beside the tray, a menu's width.
    std::optional<ScreenWindow> waitForPanel(const DesktopSession& desktop) {
        std::optional<ScreenWindow> found;
        waitUntil(
            [&] {
                for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
                    if (window.frame.width >= 290 && window.frame.width <= 340 && window.frame.y < 120) found = window;
                }
                return found.has_value();
            },
            DesktopSession::budget);
        return found;
    }
    // The panel's yellow row: "Записати зустріч", or "Зупинити запис" while recording.
    std::optional<ScreenRect> waitForRecordRow(const DesktopSession& desktop, const ScreenWindow& panel,
                                               int below = 0) {
        std::optional<ScreenRect> row;
        waitUntil(
            [&] {
                row = desktop.findColorBand(panel.frame, accentYellow);
                return row && row->height >= 20 && row->y - panel.frame.y >= below;
            },
            DesktopSession::budget);
        return row;
    }
};

TEST_F(ToviraBinarySoundServerTest, RecordsAMeetingFromTheTrayPanel) {
    DesktopSession desktop(output / "desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "home");
    tovira.skipOnboarding();
    tovira.start();

    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();
    EXPECT_GE(main->frame.width, 1180);
    EXPECT_GE(main->frame.height, 780);
    const std::optional<ScreenWindow> icon = desktop.waitForTrayIcon("tovira");
    ASSERT_TRUE(icon) << "the tray icon did not appear\n" << tovira.log();
    EXPECT_TRUE(desktop.waitUntilPainted(main->frame)) << "the main window did not draw itself";
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "main-light.png"));

    desktop.click(icon->frame);
    std::optional<ScreenWindow> panel = waitForPanel(desktop);
    ASSERT_TRUE(panel) << "a click on the tray icon did not open the panel\n" << tovira.log();
    const std::optional<ScreenRect> record = waitForRecordRow(desktop, *panel);
    ASSERT_TRUE(record) << "the panel shows no record row";
    EXPECT_TRUE(desktop.screenshot(panel->frame, output / "panel-light.png"));

    desktop.click(*record);
    std::optional<std::filesystem::path> meeting;
    ASSERT_TRUE(waitUntil([&] { return (meeting = onlyMeeting(tovira.meetingsFolder())).has_value(); },
                          DesktopSession::budget))
        << "no meeting was started\n" << tovira.log();
    // Running, the panel's yellow row is the stop row under the status block.
    std::optional<ScreenRect> stop = waitForRecordRow(desktop, *panel, record->y - panel->frame.y + 20);
    ASSERT_TRUE(stop) << "the panel shows no stop row\n" << tovira.log();

    {
        // Half a second written ahead: what the tracks hear matters here, not when.
        TimedPlayback others(speakers, std::nullopt, 0.5);
        TimedPlayback voice(microphoneFeed, std::nullopt, 0.5);
        const std::uint64_t at = hostNow() + 1'000'000'000;
        others.play(TimedPlayback::tone(2, 0.5f, 440), at);
        voice.play(TimedPlayback::tone(2, 0.5f, 1000), at);
        // The tones are heard in real time: the recording goes on while they play.
        waitUntil([&] { return hostNow() > at + 2'600'000'000ull; }, 30);
    }
    // The panel grew by the recording's rows.
    panel = waitForPanel(desktop);
    ASSERT_TRUE(panel) << "the panel closed while recording";
    EXPECT_TRUE(desktop.screenshot(panel->frame, output / "panel-recording-light.png"));
    // Found again: the rows that came with the recording may have moved it.
    stop = waitForRecordRow(desktop, *panel, record->y - panel->frame.y + 20);
    ASSERT_TRUE(stop) << "the panel shows no stop row\n" << tovira.log();
    desktop.click(*stop);
    ASSERT_TRUE(waitUntil([&] { return readFile(*meeting / "meeting.json").find("\"recording\"") == std::string::npos; },
                          DesktopSession::budget))
        << "the recording did not stop\n" << tovira.log();

    const std::vector<float> others = readTrack(*meeting / "others.caf");
    const std::vector<float> voice = readTrack(*meeting / "me.caf");
    ASSERT_FALSE(others.empty()) << "no others track";
    ASSERT_FALSE(voice.empty()) << "no microphone track";
    // Each tone plays for 2 s, but the test's own player skips what it could
    // not write in time on a starved machine: a quarter of it shows the track heard it.
    EXPECT_GE(secondsOfTone(others, 440, 1000), 0.5) << "the others track did not hear the speakers";
    EXPECT_GE(secondsOfTone(voice, 1000, 440), 0.5) << "the microphone track did not hear the microphone";
    EXPECT_LT(secondsOfTone(others, 1000, 440), 0.1) << "the microphone leaked into the others track";
    EXPECT_LT(secondsOfTone(voice, 440, 1000), 0.1) << "the speakers leaked into the microphone track";

    // The main window lists it: its sidebar shows a day header and the
    // meeting's two lines where "Ще немає записів" stood.
    const ScreenRect sidebarList{main->frame.x + 8, main->frame.y + 145, 272, main->frame.height - 145 - 80};
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto lines = desktop.inkBands(sidebarList);
            return lines && lines->size() >= 3;
        },
        DesktopSession::budget))
        << "the main window does not list the meeting\n" << tovira.log();
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "main-after-recording-light.png"));

    EXPECT_EQ(tovira.stop(), 0) << tovira.log();

    // Again in the dark look, with the meeting on disk.
    ToviraInstance dark(desktop, output / "home", /*keepHome=*/true);
    dark.setDefaults(R"({"onboardingDone": true, "appearance": "dark"})");
    dark.start();
    const std::optional<ScreenWindow> darkMain = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(darkMain) << dark.log();
    const std::optional<ScreenWindow> darkIcon = desktop.waitForTrayIcon("tovira");
    ASSERT_TRUE(darkIcon) << dark.log();
    EXPECT_TRUE(desktop.waitUntilPainted(darkMain->frame)) << "the main window did not draw itself";
    EXPECT_TRUE(desktop.screenshot(darkMain->frame, output / "main-dark.png"));
    desktop.click(darkIcon->frame);
    panel = waitForPanel(desktop);
    ASSERT_TRUE(panel) << dark.log();
    ASSERT_TRUE(waitForRecordRow(desktop, *panel));
    panel = waitForPanel(desktop);
    EXPECT_TRUE(desktop.screenshot(panel->frame, output / "panel-dark.png"));
    EXPECT_EQ(dark.stop(), 0) << dark.log();
}

}  // namespace
}  // namespace tovira::testing
