// The real program recording onto a data folder that fills up, through the
// private sound server: the live panel tells the full disk while it lasts,
// and a stop on the full disk tells its failed save and leaves the meeting
// showing itself stopped. The folder is a 12 MB tmpfs, which only root may
// mount; elsewhere the test skips, and the calls tests' write-failing layer
// covers the same case. Screenshots go into the build folder for a person
// to look at.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/timed_playback.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;
// The soft ground of a recording problem's message, in the light look.
constexpr std::uint32_t waitingSoft = 0xFBF0D9;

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
    ToviraInstance tovira(desktop, output / "full-disk-home");
    const SmallDisk disk(tovira.dataHome());
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a 12 MB tmpfs needs root (" << disk.error()
                     << "); the calls tests' write-failing layer covers the full disk";
    }
    tovira.skipOnboarding();
    tovira.start();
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
    disk.makeRoom();
    EXPECT_TRUE(waitUntil([&] { return !problemShown(); }, DesktopSession::budget))
        << "the problem stayed once there was room\n" << tovira.log();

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
    // The stopped meeting's page: its attention card, on the soft ground of its tile.
    EXPECT_TRUE(desktop.waitUntilPainted(main->frame));
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "full-disk-stopped.png"));
    EXPECT_NE(readFile(*meeting / "meeting.json").find("\"recording\""), std::string::npos)
        << "on disk the meeting waits for its repair";

    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

}  // namespace
}  // namespace tovira::testing
