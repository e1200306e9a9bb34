/*
 * Starts a group of helper processes in the order they depend on each other, and can run the test
 * program again among them. The constructor checks the tools, settles the folder, then starts the
 * X server, the bus, the window manager and the tray; the first failure puts its reason in
 * missing_ and ends the start-up. Each step relies on environment(), which is built from display_
 * and busAddress_, so these must be set before a process that needs them starts. The helpers' logs
 * go to folder_, and their text becomes part of the failure reasons.
 */
#include "support/private_desktop.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace tovira::testing {

namespace {

// An empty entry in PATH means the current folder: "/usr/bin::/bin" looks in /usr/bin, then ".",
// then /bin.
std::optional<std::filesystem::path> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

PrivateDesktop::PrivateDesktop(Options options) : folder_(options.folder) {
    // xdotool gives the tests' input as a user's would.
    std::vector<const char*> tools = {"Xvfb", "openbox", "xprop", "xdotool"};
    if (options.tray) tools.push_back("trayer");
    if (options.bus) tools.push_back("dbus-daemon");
    // All tools are checked before anything starts, so one message names every absent one, as in
    // "needs Xvfb, xprop".
    for (const char* tool : tools) {
        if (!onPath(tool)) missing_ += (missing_.empty() ? "" : ", ") + std::string(tool);
    }
    if (!missing_.empty()) {
        missing_ = "needs " + missing_ + " (scripts/deps installs them from scripts/packages.txt)";
        return;
    }
    if (folder_.empty()) {
        // mkdtemp replaces the six X in place, so afterwards pattern holds the real name.
        // ownsFolder_ is set only on this path, which keeps the destructor from deleting a folder
        // the caller chose.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovira-desktop-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            missing_ = "no private temporary folder";
            return;
        }
        folder_ = pattern;
        ownsFolder_ = true;
    }
    std::filesystem::create_directories(folder_);

    server_ = std::make_unique<PrivateXServer>(
        *onPath("Xvfb"), std::to_string(options.width) + "x" + std::to_string(options.height) + "x24");
    if (!server_->display()) {
        missing_ = "Xvfb did not start";
        return;
    }
    display_ = *server_->display();

    if (options.bus) {
        const std::filesystem::path socket = folder_ / "bus";
        // A socket left by an earlier run in the same folder would end the wait below before the
        // new bus is ready.
        std::filesystem::remove(socket);
        busAddress_ = "unix:path=" + socket.string();
        if (!start(bus_, {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress_}, "bus")) {
            return;
        }
        // The wait also ends when the process dies, so a crash is reported at once and not after
        // the whole budget. The second isRunning() then tells a ready bus from a dead one.
        if (!waitUntil([&] { return std::filesystem::exists(socket) || !bus_->isRunning(); }, budget) ||
            !bus_->isRunning()) {
            missing_ = "the message bus did not start: " + readFile(folder_ / "bus.log");
            return;
        }
    }

    if (!start(windowManager_, {"openbox", "--sm-disable"}, "openbox")) return;
    // The window manager is in charge once it names itself on the root window.
    if (!waitUntil(
            [&] {
                // xprop prints "window id" only once the property is set. A run that gives no
                // output counts as not ready yet, and the wait goes on.
                return !windowManager_->isRunning() || runForOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                                                                    environment())
                                                           .value_or("")
                                                           .find("window id") != std::string::npos;
            },
            budget) ||
        !windowManager_->isRunning()) {
        missing_ = "the window manager did not start: " + readFile(folder_ / "openbox.log");
        return;
    }

    if (options.tray) {
        if (!start(tray_,
                   {"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                    "--heighttype", "pixel", "--height", "28"},
                   "trayer")) {
            return;
        }
        if (!waitUntil(
                [&] {
                    // xdotool prints the ids of matching windows, so any output means the tray has
                    // its window.
                    return !tray_->isRunning() ||
                           !runForOutput({"xdotool", "search", "--class", "trayer"}, environment()).value_or("").empty();
                },
                budget) ||
            !tray_->isRunning()) {
            missing_ = "the tray did not start: " + readFile(folder_ / "trayer.log");
        }
    }
}

// Stops the helpers before the server they are connected to, and all of them before the folder
// goes, since their logs lie in it.
PrivateDesktop::~PrivateDesktop() {
    tray_.reset();
    windowManager_.reset();
    bus_.reset();
    server_.reset();
    if (ownsFolder_) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// True means only that the process was started; callers wait for it to be ready themselves. On
// false, missing_ already holds the reason. The old log is removed first, so a failure report
// quotes this run alone.
bool PrivateDesktop::start(std::unique_ptr<ChildProcess>& process, std::vector<std::string> arguments,
                           const std::string& name) {
    const std::filesystem::path log = folder_ / (name + ".log");
    std::filesystem::remove(log);
    process = std::make_unique<ChildProcess>(std::move(arguments), environment(), log);
    if (process->pid() > 0) return true;
    missing_ = name + " did not start";
    return false;
}

std::map<std::string, std::string> PrivateDesktop::environment() const {
    std::map<std::string, std::string> variables{{"DISPLAY", display_}};
    if (!busAddress_.empty()) variables["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
    return variables;
}

bool PrivateDesktop::inChild() { return std::getenv(childVariable) != nullptr; }

// Status 0 is not enough, because a filter that matches nothing also ends that way; the count in
// the line catches it. The text before the number keeps 13 from passing as 3: passed(3) needs "[
// PASSED  ] 3 tests.", while passed(1) needs "1 test.".
bool PrivateDesktop::ChildRun::passed(int tests) const {
    const std::string line = "[  PASSED  ] " + std::to_string(tests) + (tests == 1 ? " test." : " tests.");
    return finished && status == 0 && output.find(line) != std::string::npos;
}

PrivateDesktop::ChildRun PrivateDesktop::runThisProgram(const std::string& filter, double seconds) const {
    const std::filesystem::path log = folder_ / "child.log";
    std::filesystem::remove(log);
    std::map<std::string, std::string> variables = environment();
    // This makes inChild() true in the new process, which is how a test knows which side it is on.
    variables[childVariable] = display_;
    variables["QT_QPA_PLATFORM"] = "xcb";
    ChildRun run;
    {
        // The link is resolved here because /proc/self means a different process to each one that
        // reads it.
        ChildProcess child({std::filesystem::canonical("/proc/self/exe").string(), "--gtest_filter=" + filter},
                           variables, log);
        run.status = child.wait(seconds);
        run.finished = run.status.has_value();
    }
    // Read after the block has ended the child's lifetime, so the log is no longer being written.
    run.output = readFile(log);
    return run;
}

}  // namespace tovira::testing
