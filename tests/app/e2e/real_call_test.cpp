// A real call, end to end, on the private sound server: a client under a
// call application's executable name records from the microphone and plays
// to the speakers; after the detector's 4 s the real program's pill offers
// to record it under that application's name, "Записати" records both
// tracks, and the client gone for 15 s brings the pill's question whether
// to stop. Once as a plain process, once in a pid namespace of its own, as
// a sandbox runs one. The pill's texts are read as a screen reader reads
// them. The program has no clock a test could move, so the 4 s and the
// 15 s pass on the real one: the test waits for what they bring, within
// its budget.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "accessibility_bus.h"
#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/timed_playback.h"
#include "tone_tracks.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;
constexpr std::uint32_t accentYellow = 0xFFC83D;
constexpr double callTone = 440;
constexpr double voiceTone = 1000;
// How the program names itself to assistive technology.
constexpr const char* program = "tovira";
const std::map<std::string, std::string> readerListening = {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};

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

// The client as the call application's own executable: a copy named as
// Zoom's Linux build names its program, in a folder that says nothing.
std::filesystem::path callApplication(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path executable = folder / "zoom";
    std::filesystem::copy_file(TOVIRA_CALL_CLIENT, executable, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    return executable;
}

class RealCallSoundServerTest : public SoundServerTest {
protected:
    static std::function<bool(const AccessibleObject&)> named(std::string text) {
        return [text = std::move(text)](const AccessibleObject& object) { return object.name == text; };
    }
    // The program's named objects, for a failure's message.
    static std::string texts(const AccessibilityBus& reader) {
        std::string all;
        for (const AccessibleObject& object : reader.tree(program)) {
            if (!object.name.empty()) all += "[" + object.role + "] " + object.name + "\n";
        }
        return all;
    }
    // A card of the pill: one of the program's windows as wide as the wide
    // pill, at the top right of the work area, below the tray.
    static std::optional<ScreenWindow> findCard(const DesktopSession& desktop) {
        for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
            const ScreenRect& r = window.frame;
            if (r.width >= 320 && r.width <= 345 && r.height >= 80 && r.height < 300 && r.y < 120) return window;
        }
        return std::nullopt;
    }
    // Its yellow button, right of the yellow mark at its left.
    static std::optional<ScreenRect> yellowButton(const DesktopSession& desktop, const ScreenWindow& card) {
        const ScreenRect right{card.frame.x + 50, card.frame.y, card.frame.width - 50, card.frame.height};
        return desktop.findColor(right, accentYellow, 12);
    }

    // The whole call; `sandboxed` runs the client in a pid namespace of its
    // own, whose process ids mean nothing outside it.
    void recordACall(const std::string& name, bool sandboxed) {
        DesktopSession desktop(output / (name + "-desktop"));
        if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
        if (sandboxed && !runForOutput({"unshare", "--user", "--map-root-user", "--pid", "--fork", "true"})) {
            GTEST_SKIP() << "this machine makes no pid namespaces (unshare)";
        }
        AccessibilityBus reader(desktop, output / (name + "-a11y"));
        if (!reader.missing().empty()) GTEST_SKIP() << reader.missing();
        ToviraInstance tovira(desktop, output / (name + "-home"));
        tovira.skipOnboarding();
        tovira.start(readerListening);
        ASSERT_TRUE(desktop.waitForWindow("Tovira")) << "the main window did not open\n" << tovira.log();
        ASSERT_FALSE(findCard(desktop)) << "a card with no call";

        const std::filesystem::path zoom = callApplication(output / (name + "-bin"));
        std::vector<std::string> arguments{zoom.string(), std::to_string(callTone)};
        if (sandboxed) {
            arguments.insert(arguments.begin(),
                             {"unshare", "--user", "--map-root-user", "--pid", "--fork", "--kill-child"});
        }
        auto client = std::make_unique<ChildProcess>(arguments, std::map<std::string, std::string>{},
                                                     output / (name + "-client.log"));

        std::optional<ScreenWindow> offer;
        ASSERT_TRUE(waitUntil([&] { return (offer = findCard(desktop)).has_value(); }, DesktopSession::budget))
            << "no offer for the call\n" << readFile(output / (name + "-client.log")) << tovira.log();
        // What the card says, as a screen reader reads it.
        EXPECT_TRUE(reader.waitFor(program, named("Схоже, почався дзвінок у Zoom")))
            << "the offer does not name the call's application\n" << texts(reader) << tovira.log();
        EXPECT_TRUE(reader.waitFor(program, named("Не пропонувати для Zoom"), 0)) << texts(reader);
        ASSERT_TRUE(desktop.waitUntilPainted(offer->frame));
        EXPECT_TRUE(desktop.screenshot(offer->frame, output / (name + "-offer.png")));

        const std::optional<ScreenRect> record = yellowButton(desktop, *offer);
        ASSERT_TRUE(record) << "the offer has no \"Записати\"";
        desktop.click(*record);
        std::optional<std::filesystem::path> meeting;
        ASSERT_TRUE(waitUntil([&] { return (meeting = onlyMeeting(tovira.meetingsFolder())).has_value(); },
                              DesktopSession::budget))
            << "\"Записати\" started no recording\n" << tovira.log();
        {
            // The user's voice for two seconds, while the call plays on.
            TimedPlayback voice(microphoneFeed, std::nullopt, 0.5);
            const std::uint64_t at = hostNow() + 1'000'000'000;
            voice.play(TimedPlayback::tone(2, 0.5f, voiceTone), at);
            waitUntil([&] { return hostNow() > at + 2'600'000'000ull; }, 30);
        }

        // The call application hangs up; 15 s later the pill asks.
        client.reset();
        std::optional<ScreenWindow> question;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (tovira.log().find("A call ended in us.zoom.xos") == std::string::npos) return false;
                return (question = findCard(desktop)).has_value();
            },
            DesktopSession::budget))
            << "no question once the call had ended\n" << tovira.log();
        EXPECT_TRUE(reader.waitFor(program, named("Дзвінок у Zoom завершився. Зупинити запис?")))
            << "the question does not name the call's application\n" << texts(reader);
        ASSERT_TRUE(desktop.waitUntilPainted(question->frame));
        EXPECT_TRUE(desktop.screenshot(question->frame, output / (name + "-ended.png")));
        const std::optional<ScreenRect> stop = yellowButton(desktop, *question);
        ASSERT_TRUE(stop) << "the question has no \"Зупинити\"";
        desktop.click(*stop);
        ASSERT_TRUE(waitUntil([&] { return readFile(*meeting / "meeting.json").find("\"recording\"") == std::string::npos; },
                              DesktopSession::budget))
            << "\"Зупинити\" did not stop the recording\n" << tovira.log();

        // Both tracks: the call in the others', the voice in the microphone's.
        const std::vector<float> others = readTrack(*meeting / "others.caf");
        const std::vector<float> voice = readTrack(*meeting / "me.caf");
        EXPECT_GE(tenthsOfTone(others, callTone), 20) << "the others track did not hear the call";
        EXPECT_GE(tenthsOfTone(voice, voiceTone), 5) << "the microphone track did not hear the voice";
        EXPECT_LT(tenthsOfTone(voice, callTone), 3) << "the call leaked into the microphone track";
        EXPECT_EQ(tovira.stop(), 0) << tovira.log();
    }
};

TEST_F(RealCallSoundServerTest, ACallApplicationIsOfferedRecordedAndAskedAboutWhenItHangsUp) {
    recordACall("call", false);
}

TEST_F(RealCallSoundServerTest, ASandboxedCallApplicationIsKnownByItsName) { recordACall("sandboxed-call", true); }

}  // namespace
}  // namespace tovira::testing
