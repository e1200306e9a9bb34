#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/private_x_server.h"

namespace tovira::testing {

// A desktop of a test's own: a private X server (Xvfb) on a display it picks
// itself, the openbox window manager and, when asked, a system tray (trayer)
// at the top right and a message bus, each waited for until it is in charge.
// Everything it started is stopped by process id when it goes. The waits
// have budgets that hold on a busy two-core machine.
class PrivateDesktop {
public:
    static constexpr double budget = 60;

    struct Options {
        int width = 1280;
        int height = 800;
        bool tray = false;
        bool bus = false;
        // Where the helpers' output goes; a private temporary folder when empty.
        std::filesystem::path folder = {};
    };

    explicit PrivateDesktop(Options options);
    PrivateDesktop() : PrivateDesktop(Options{}) {}
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // Empty while the desktop runs; otherwise the tools that are not
    // installed, or what did not start.
    const std::string& missing() const { return missing_; }
    const std::string& display() const { return display_; }
    // DISPLAY (and the message bus), for the programs of the desktop.
    std::map<std::string, std::string> environment() const;

    // The Qt side of a window test runs in a child process of the test
    // program (one process holds one Qt platform), told by this variable
    // which display it is on.
    static constexpr const char* childVariable = "TOVIRA_X11_TEST_DISPLAY";
    static bool inChild();

    struct ChildRun {
        bool finished = false;
        std::optional<int> status;
        std::string output;
        // It ended by itself with status 0 and passed exactly `tests` tests.
        bool passed(int tests) const;
    };
    // Runs this test program again on the desktop, only the tests `filter`
    // names, for up to `seconds`.
    ChildRun runThisProgram(const std::string& filter, double seconds = 180) const;

private:
    bool start(std::unique_ptr<ChildProcess>& process, std::vector<std::string> arguments, const std::string& name);

    std::filesystem::path folder_;
    bool ownsFolder_ = false;
    std::string missing_;
    std::string display_;
    std::string busAddress_;
    std::unique_ptr<PrivateXServer> server_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<ChildProcess> tray_;
};

}  // namespace tovira::testing
