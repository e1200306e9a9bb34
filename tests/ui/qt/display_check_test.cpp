/*
 * Checks how a display is chosen from environment variables and which message explains that none
 * can be used. The environment is a map wrapped as a lookup function, so the process's own
 * variables are neither read nor changed by the tests. Real listening sockets play the X server
 * and the Wayland compositor, and names without a listener play servers that are gone. They have
 * to be bound before chooseDisplay runs and stay alive through the whole table.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>

#include "qt_fixture.h"
#include "ui/qt/display_check.h"

namespace tovira::qt::testing {
namespace {

// The returned function keeps its own copy of the map, so it outlives the argument. A name not in
// the map gives nullopt, which differs from a name set to an empty string; the first table has
// both for DISPLAY and expects the same message.
Environment environment(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// A local X server's socket, listened on in the abstract namespace.
class FakeXSocket {
public:
    explicit FakeXSocket(const std::string& number) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + number;
        // An abstract name begins with a zero byte, left by the zeroed address, so the path is
        // copied from the second byte on.
        std::memcpy(address.sun_path + 1, path.c_str(), path.size());
        // The length has to be exact: in an abstract name, zeros after the text would count as
        // part of it. For number 4173 the path has 20 characters, so 21 bytes of sun_path are
        // passed. Nothing is left on disk to remove afterwards.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0 &&
                 listen(fd_, 1) == 0;
    }
    ~FakeXSocket() { close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// A Wayland compositor's socket, listened on in a folder of the test's own.
class FakeWaylandSocket {
public:
    FakeWaylandSocket() {
        char pattern[] = "/tmp/tovira-wayland-XXXXXX";
        // mkdtemp writes the name it chose into the array itself, which is why that is not a
        // pointer to a literal. On failure the folder is empty and bound() stays false.
        folder_ = ::mkdtemp(pattern) ? pattern : "";
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder_ + "/wayland-7";
        // The zeroed address supplies the end of the string. The path takes 36 bytes, well within
        // sun_path.
        std::memcpy(address.sun_path, path.c_str(), path.size());
        bound_ = !folder_.empty() && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(fd_, 1) == 0;
    }
    // Closing a socket bound to a path leaves its file behind, so the folder is removed with it.
    ~FakeWaylandSocket() {
        close(fd_);
        std::filesystem::remove_all(folder_);
    }
    bool bound() const { return bound_; }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(DisplayCheckTest, SaysWhyThereIsNoDisplayInOneLine) {
    FakeXSocket listening("4173");
    // If the name is already taken on this machine, the test stops here instead of judging answers
    // that came from another listener.
    ASSERT_TRUE(listening.bound());
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<std::string> missing;
    };
    const Case cases[] = {
        {{}, "cannot open windows: no display (DISPLAY is not set)"},
        {{{"DISPLAY", ""}}, "cannot open windows: no display (DISPLAY is not set)"},
        {{{"DISPLAY", ":4174"}}, "cannot open windows: no X server listens on the display :4174"},
        {{{"DISPLAY", ":4173"}}, std::nullopt},
        {{{"DISPLAY", ":4173.0"}}, std::nullopt},
        {{{"DISPLAY", ":x"}}, "cannot open windows: DISPLAY :x is not a display name"},
        // Another host is taken on trust; another Qt platform needs no X.
        {{{"DISPLAY", "build-host:0"}}, std::nullopt},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt},
        {{{"QT_QPA_PLATFORM", "xcb"}}, "cannot open windows: no display (DISPLAY is not set)"},
    };
    for (const Case& c : cases) {
        const auto missing = chooseDisplay(environment(c.environment)).missing;
        // The first variable's value names the failing case; an empty map has no first entry to
        // read.
        EXPECT_EQ(missing, c.missing) << (c.environment.empty() ? "(empty)" : c.environment.begin()->second);
        if (missing) {
            EXPECT_EQ(missing->find('\n'), std::string::npos);
        }
    }
}

TEST(DisplayCheckTest, TakesTheXServerFirstThenWaylandAndKeepsTheUsersChoice) {
    FakeXSocket x("4175");
    FakeWaylandSocket wayland;
    ASSERT_TRUE(x.bound());
    ASSERT_TRUE(wayland.bound());
    const std::string runtime = wayland.folder();
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        // nullopt stands both for nothing found and for a platform the user has set already;
        // `missing` tells the two apart.
        std::optional<std::string> platform;
        // Apart from the platform: with the user's Wayland and a listening X server, no platform
        // is chosen and yet this is true.
        bool hasX;
        std::optional<std::string> missing;
    };
    const Case cases[] = {
        {"X11 session", {{"DISPLAY", ":4175"}}, "xcb", true, std::nullopt},
        // A Wayland session with XWayland: on X, whatever Qt would pick.
        {"XWayland",
         {{"DISPLAY", ":4175"}, {"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", runtime}, {"XDG_SESSION_TYPE", "wayland"}},
         "xcb", true, std::nullopt},
        {"Wayland alone", {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", runtime}}, "wayland", false, std::nullopt},
        {"Wayland by path, X gone",
         {{"DISPLAY", ":4176"}, {"WAYLAND_DISPLAY", runtime + "/wayland-7"}},
         "wayland", false, std::nullopt},
        {"neither there",
         {{"DISPLAY", ":4176"}, {"WAYLAND_DISPLAY", "wayland-8"}, {"XDG_RUNTIME_DIR", runtime}},
         std::nullopt, false,
         "cannot open windows: no X server listens on the display :4176, and no Wayland compositor listens on " +
             runtime + "/wayland-8"},
        {"Wayland without a runtime folder", {{"WAYLAND_DISPLAY", "wayland-7"}}, std::nullopt, false,
         "cannot open windows: no display (DISPLAY is not set), and the Wayland display wayland-7 cannot be found "
         "(XDG_RUNTIME_DIR is not set)"},
        // The user's platform stands; X is still used where it is there.
        {"user's Wayland", {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":4175"}, {"WAYLAND_DISPLAY", runtime + "/wayland-7"}},
         std::nullopt, true, std::nullopt},
        {"user's Wayland, none there", {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "/nowhere/wayland-0"}},
         std::nullopt, false, "cannot open windows: no Wayland compositor listens on /nowhere/wayland-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayChoice choice = chooseDisplay(environment(c.environment));
        EXPECT_EQ(choice.platform, c.platform);
        EXPECT_EQ(choice.hasX, c.hasX);
        EXPECT_EQ(choice.missing, c.missing);
    }
}

}  // namespace
}  // namespace tovira::qt::testing
