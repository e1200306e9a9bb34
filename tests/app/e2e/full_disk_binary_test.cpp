// The real program recording onto a data folder that fills up, through the
// private sound server: the live panel tells the full disk while it lasts,
// a stop on the full disk tells its failed save and leaves the meeting
// showing itself stopped in its page and in the sidebar, and the next
// launch, with room again, repairs it into a meeting of the audio that was
// kept. What the window says is read as a screen reader reads it. The
// folder is a 12 MB tmpfs, which only root may mount; elsewhere the test
// skips, and the calls tests' write-failing layer covers the same case.
// Screenshots go into the build folder for a person to look at.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "accessibility_bus.h"
#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/timed_playback.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;
// The soft ground of a recording problem's message, in the light look.
constexpr std::uint32_t waitingSoft = 0xFBF0D9;
// How the program names itself to assistive technology.
constexpr const char* program = "tovira";
const std::map<std::string, std::string> readerListening = {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A tmpfs of 12 MB over a folder while it lives.
class SmallDisk {
public:
    explicit SmallDisk(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        mounted_ = ::mount("tovira-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=12m,mode=0700") == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

    // A file takes every byte left.
    void fill() const {
        const int filler = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(filler, 0) << std::strerror(errno);
        const std::vector<char> block(4096, 1);
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        while (::write(filler, block.data(), 1) == 1) {
        }
        ::close(filler);
    }
    void makeRoom() const { std::filesystem::remove(folder_ / "filler"); }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string error_;
};

// A member of a meeting record that is a number or a word; none when it has none.
std::optional<std::string> member(const std::string& record, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(record, found, std::regex("\"" + name + "\"\\s*:\\s*\"?([A-Za-z0-9.eE+-]+)"))) {
        return std::nullopt;
    }
    return found[1].str();
}

// Whether some object of the program's tree is named `name`, or, with
// `part`, has it in its name; `role` when one is given.
bool shows(const std::vector<AccessibleObject>& tree, const std::string& name, bool part = false,
           const std::string& role = {}) {
    for (const AccessibleObject& object : tree) {
        if (!role.empty() && object.role != role) continue;
        if (part ? object.name.find(name) != std::string::npos : object.name == name) return true;
    }
    return false;
}

// The tree as the reader saw it, one object a line.
std::string dump(const std::vector<AccessibleObject>& tree) {
    std::string text;
    for (const AccessibleObject& object : tree) {
        text += std::string(std::size_t(object.depth) * 2, ' ') + "[" + object.role + "] " + object.name + "\n";
    }
    return text;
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

class FullDiskBinarySoundServerTest : public SoundServerTest {};

TEST_F(FullDiskBinarySoundServerTest, TheWindowTellsAFullDiskWhileRecordingAndTheFailedSaveOfTheStop) {
    DesktopSession desktop(output / "full-disk-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    AccessibilityBus bus(desktop, output / "full-disk-bus");
    if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
    ToviraInstance tovira(desktop, output / "full-disk-home");
    const SmallDisk disk(tovira.dataHome());
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a 12 MB tmpfs needs root (" << disk.error()
                     << "); the calls tests' write-failing layer covers the full disk";
    }
    tovira.skipOnboarding();
    tovira.start(readerListening);
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();
    ASSERT_TRUE(desktop.waitUntilPainted(main->frame));
    // The detail column, right of the sidebar.
    const ScreenRect detail{main->frame.x + 300, main->frame.y + 60, main->frame.width - 300, main->frame.height - 60};
    const auto problemShown = [&] { return desktop.findColorBand(detail, waitingSoft).has_value(); };

    TimedPlayback speakers(SoundServerTest::speakers, std::nullopt, 0.5);
    TimedPlayback voice(SoundServerTest::microphoneFeed, std::nullopt, 0.5);
    const std::uint64_t at = hostNow() + 500'000'000;
    speakers.play(TimedPlayback::tone(120, 0.5f, 440), at);
    voice.play(TimedPlayback::tone(120, 0.5f, 1000), at);

    desktop.activate(main->id);
    desktop.key("ctrl+r");
    std::optional<std::filesystem::path> meeting;
    ASSERT_TRUE(waitUntil([&] { return (meeting = onlyMeeting(tovira.meetingsFolder())).has_value(); },
                          DesktopSession::budget))
        << "no recording started\n" << tovira.log();
    // Whether each track holds that many seconds.
    const auto written = [&](double seconds) {
        std::error_code error;
        const auto bytes = std::uintmax_t(seconds * 48000 * sizeof(float));
        return std::filesystem::file_size(*meeting / "me.caf", error) > bytes &&
               std::filesystem::file_size(*meeting / "others.caf", error) > bytes;
    };
    ASSERT_TRUE(waitUntil([&] { return written(1); }, DesktopSession::budget)) << tovira.log();
    EXPECT_FALSE(problemShown()) << "a problem before the disk was full";
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "full-disk-recording.png"));

    disk.fill();
    ASSERT_TRUE(waitUntil(problemShown, DesktopSession::budget)) << "the full disk was not told\n" << tovira.log();
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "full-disk-problem.png"));
    const std::string fullDisk = "Немає місця на диску";
    EXPECT_TRUE(bus.waitFor(program, [&](const AccessibleObject& o) { return o.nameStartsWith(fullDisk); }))
        << "the full disk was not told in words";
    disk.makeRoom();
    EXPECT_TRUE(waitUntil([&] { return !problemShown(); }, DesktopSession::budget))
        << "the problem stayed once there was room\n" << tovira.log();
    EXPECT_FALSE(shows(bus.tree(program), fullDisk, true)) << "the full disk was still told once there was room";

    // Long enough to be kept, and then full again.
    ASSERT_TRUE(waitUntil([&] { return written(5); }, DesktopSession::budget)) << tovira.log();
    disk.fill();
    ASSERT_TRUE(waitUntil(problemShown, DesktopSession::budget)) << tovira.log();
    const std::vector<ScreenWindow> before = desktop.windowsOfClass("tovira");
    desktop.activate(main->id);
    desktop.key("ctrl+r");
    // A window of ours that was not there before: the alert.
    std::optional<ScreenWindow> alert;
    waitUntil(
        [&] {
            for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
                bool known = false;
                for (const ScreenWindow& old : before) known = known || old.id == window.id;
                if (!known && window.frame.width > 20) alert = window;
            }
            return alert.has_value();
        },
        DesktopSession::budget);
    ASSERT_TRUE(alert) << "the failed save was not told\n" << tovira.log();
    EXPECT_TRUE(desktop.waitUntilPainted(alert->frame));
    EXPECT_TRUE(desktop.screenshot(alert->frame, output / "full-disk-save-alert.png"));
    desktop.activate(alert->id);
    desktop.key("Return");
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
                if (window.id == alert->id) return false;
            }
            return true;
        },
        DesktopSession::budget))
        << "the alert stayed";
    // The stopped meeting's page and its row in the sidebar: stopped, its
    // audio kept, to be repaired; neither still recording nor queued.
    EXPECT_TRUE(bus.waitFor(program, [](const AccessibleObject& o) {
        return o.name == "Запис зупинено, але не збережено";
    })) << "the page did not show the meeting stopped";
    EXPECT_TRUE(desktop.waitUntilPainted(main->frame));
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "full-disk-stopped.png"));
    const std::vector<AccessibleObject> stopped = bus.tree(program);
    std::ofstream(output / "full-disk-stopped-tree.txt") << dump(stopped);
    EXPECT_TRUE(shows(stopped, "Записаний звук лишився на диску", true)) << "the page did not say the audio was kept";
    EXPECT_FALSE(shows(stopped, "Йде запис")) << "the stopped meeting still showed itself recording";
    EXPECT_TRUE(shows(stopped, "Потрібна увага", true, "list item")) << "the sidebar did not ask for attention";
    EXPECT_FALSE(shows(stopped, "Чекає на обробку", true, "list item")) << "the sidebar showed it queued";
    const std::string record = readFile(*meeting / "meeting.json");
    EXPECT_EQ(member(record, "stage"), "recording") << "on disk the meeting waits for its repair";

    // The next launch, with room again, repairs it into a meeting of the
    // audio that was kept (the 5 s each file held, less its header), and the
    // processing queue takes it up: with no speech package in this home, it
    // waits for one.
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
    disk.makeRoom();
    tovira.start(readerListening);
    const std::optional<ScreenWindow> again = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(again) << "the main window did not open again\n" << tovira.log();
    const auto stage = [&] { return member(readFile(*meeting / "meeting.json"), "stage"); };
    ASSERT_TRUE(waitUntil([&] { return stage() == "waitingForSpeechModel"; }, DesktopSession::budget))
        << "the next launch did not repair and queue the meeting, left in " << stage().value_or("no stage") << "\n"
        << tovira.log();
    const std::string repaired = readFile(*meeting / "meeting.json");
    const std::optional<std::string> duration = member(repaired, "duration");
    ASSERT_TRUE(duration) << repaired;
    EXPECT_GT(std::stod(*duration), 4.9) << repaired;
    EXPECT_TRUE(desktop.waitUntilPainted(again->frame));
    EXPECT_TRUE(desktop.screenshot(again->frame, output / "full-disk-repaired.png"));

    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

}  // namespace
}  // namespace tovira::testing
