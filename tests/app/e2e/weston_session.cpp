/*
 * Starts a private message bus and then a headless weston as child processes, and afterwards
 * learns about the session by running command-line tools against their sockets. The constructor
 * has to run its steps in order: tools, folders, bus, compositor. The first step that fails leaves
 * its reason in missing_, so a caller looks there before anything else. The socket path and
 * display name found on the way are what later steer weston-debug, the screenshooter and xdotool
 * to this session. Nothing seen on screen is cached: each query runs its tool again, and waiting
 * is repeated querying.
 */
#include "weston_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace tovira::testing {

namespace {

// A file that can't be opened reads as an empty string, so a log that doesn't exist yet is simply
// one without the wanted line.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The name is passed as $1, not pasted into the script, so the shell doesn't parse it; the "sh"
// before it fills $0.
bool installed(const std::string& program) { return runForOutput({"sh", "-c", "command -v \"$1\"", "sh", program}).has_value(); }

}  // namespace

WestonSession::WestonSession(const std::filesystem::path& folder, bool xwayland) : folder_(folder) {
    // The loop goes on after a miss so that the message names them all: without weston and
    // xdotool, missing_ becomes "weston, xdotool".
    for (const char* tool : {"weston", "weston-debug", "weston-screenshooter", "dbus-daemon", "xdotool"}) {
        if (!installed(tool)) missing_ += (missing_.empty() ? "" : ", ") + std::string(tool);
    }
    if (xwayland && !installed("Xwayland")) missing_ += (missing_.empty() ? "" : ", ") + std::string("Xwayland");
    if (!missing_.empty()) {
        missing_ = "needs " + missing_ + " (scripts/deps installs them from scripts/packages.txt)";
        return;
    }
    // The folder is wiped, so it must hold nothing worth keeping; a session that lacks a tool has
    // returned before this and leaves it as it was.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // The compositor's sockets want a short path and a folder only we reach.
    std::string pattern = "/tmp/tovira-weston-XXXXXX";
    // mkdtemp writes the real name over the X's, hence the writable string. runtime_ is set only
    // after it succeeds, so the destructor has nothing to remove otherwise.
    if (!::mkdtemp(pattern.data())) {
        missing_ = "no private temporary folder";
        return;
    }
    runtime_ = pattern;
    socket_ = (runtime_ / "wayland").string();
    // XWayland's socket goes where every X server's does; a machine that
    // never ran one has no such folder yet.
    if (xwayland && !std::filesystem::exists("/tmp/.X11-unix")) {
        ::mkdir("/tmp/.X11-unix", 01777);
        ::chmod("/tmp/.X11-unix", 01777);
    }

    busAddress_ = "unix:path=" + (runtime_ / "bus").string();
    // With --nofork the daemon stays the very process bus_ holds, so it can be watched and stopped
    // through it.
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress_},
        std::map<std::string, std::string>{}, folder_ / "bus.log");
    // The wait also ends when the daemon dies, rather than using up the budget; the second
    // isRunning() tells that from a start.
    if (!waitUntil([&] { return std::filesystem::exists(runtime_ / "bus") || !bus_->isRunning(); },
                   DesktopSession::budget) ||
        !bus_->isRunning()) {
        missing_ = "the message bus did not start: " + readFile(folder_ / "bus.log");
        return;
    }

    // No panel and no on-screen keyboard: the desktop is the test's windows.
    std::ofstream(folder_ / "weston.ini") << "[core]\nidle-time=0\n[shell]\npanel-position=none\n"
                                             "background-color=0xff3d5a80\n[input-method]\npath=\n";
    std::vector<std::string> arguments{"weston",
                                       "--backend=headless-backend.so",
                                       "--use-pixman",
                                       "--width=" + std::to_string(width),
                                       "--height=" + std::to_string(height),
                                       "--socket=wayland",
                                       "--config=" + (folder_ / "weston.ini").string(),
                                       // The scene graph and the screenshooter.
                                       "--debug"};
    if (xwayland) arguments.push_back("--xwayland");
    // XDG_RUNTIME_DIR is where weston creates the socket named "wayland", which makes it the path
    // in socket_.
    weston_ = std::make_unique<ChildProcess>(arguments,
                                             std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                                                                {"DISPLAY", ""},
                                                                                {"WAYLAND_DISPLAY", ""}},
                                             folder_ / "weston.log");
    const std::regex listening("xserver listening on display (:[0-9]+)");
    const bool up = waitUntil(
        [&] {
            if (!weston_->isRunning()) return false;
            if (!std::filesystem::exists(socket_)) return false;
            // Without XWayland the socket is enough, and display_ stays empty. With it, the
            // display number is known only from the log: "xserver listening on display :1" gives
            // ":1".
            if (!xwayland) return true;
            std::smatch found;
            const std::string log = readFile(folder_ / "weston.log");
            if (!std::regex_search(log, found, listening)) return false;
            display_ = found[1];
            return true;
        },
        DesktopSession::budget);
    if (!up) missing_ = "weston did not start: " + readFile(folder_ / "weston.log");
}

// Both processes end before the folder with their sockets is removed. The error code keeps a
// failed removal from throwing out of the destructor.
WestonSession::~WestonSession() {
    weston_.reset();
    bus_.reset();
    if (!runtime_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_, ignored);
    }
}

std::map<std::string, std::string> WestonSession::environment() const {
    std::map<std::string, std::string> variables{{"WAYLAND_DISPLAY", socket_},
                                                 {"XDG_SESSION_TYPE", "wayland"},
                                                 {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                                 {"DISPLAY", display_}};
    return variables;
}

std::vector<WestonSession::View> WestonSession::views() const {
    // "View 0 (role xdg_toplevel, PID 4, surface ID 3, top-level window 'Tovira' of tovira, 0x…):"
    // then "position: (333, 386) -> (583, 636)".
    const std::optional<std::string> graph =
        runForOutput({"weston-debug", "scene-graph"}, {{"WAYLAND_DISPLAY", socket_}});
    std::vector<View> views;
    if (!graph) return views;
    static const std::regex view(R"(View \d+ \(role ([^,]*),(.*)\):$)");
    static const std::regex position(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
    std::istringstream lines(*graph);
    std::string line;
    std::smatch found;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, found, view)) {
            View seen{.role = found[1]};
            const std::string rest = found[2];
            // Cutting from the first quote to the last keeps an apostrophe inside a title; a
            // surface without quotes keeps an empty title.
            const auto open = rest.find('\'');
            const auto close = rest.rfind('\'');
            if (open != std::string::npos && close > open) seen.title = rest.substr(open + 1, close - open - 1);
            views.push_back(seen);
        } else if (!views.empty() && std::regex_search(line, found, position)) {
            // The graph gives two corners, the frame a corner and a size: (333, 386) -> (583, 636)
            // becomes 250 by 250 at 333, 386. The numbers may be negative.
            const int x = std::stoi(found[1]), y = std::stoi(found[2]);
            views.back().frame = {x, y, std::stoi(found[3]) - x, std::stoi(found[4]) - y};
        }
    }
    return views;
}

std::optional<WestonSession::View> WestonSession::waitForView(const std::function<bool(const View&)>& wanted,
                                                              double seconds) const {
    std::optional<View> found;
    waitUntil(
        [&] {
            // The loop doesn't stop at a match, so of several in one graph the last listed, the
            // lowest on screen, is returned.
            for (const View& view : views()) {
                if (wanted(view)) found = view;
            }
            return found.has_value();
        },
        seconds);
    return found;
}

bool WestonSession::screenshot(const std::filesystem::path& png) const {
    const std::filesystem::path shots = folder_ / "screenshots";
    // Emptying the folder first means that whatever file turns up is this shot, so its name
    // needn't be known.
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    // The screenshooter writes into the folder it runs in.
    if (!runForOutput({"sh", "-c", "cd \"$1\" && exec timeout 30 weston-screenshooter", "sh", shots.string()},
                      {{"WAYLAND_DISPLAY", socket_}})) {
        return false;
    }
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
        std::filesystem::create_directories(png.parent_path());
        // This replaces an earlier png of that name, and throws if png lies on another file system
        // than folder_.
        std::filesystem::rename(entry.path(), png);
        return true;
    }
    return false;
}

std::optional<std::string> WestonSession::xdotool(std::vector<std::string> arguments) const {
    // Without an X server this returns none at once, the same answer as a failed command.
    if (display_.empty()) return std::nullopt;
    arguments.insert(arguments.begin(), "xdotool");
    return runForOutput(arguments, {{"DISPLAY", display_}, {"LC_ALL", "C.UTF-8"}});
}

}  // namespace tovira::testing
