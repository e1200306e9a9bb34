#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "harness/desktop_session.h"

namespace tovira::testing {

// The real tovira program on a test's desktop, with XDG folders of its own
// under `home` (made afresh unless `keepHome`), so it never sees the user's
// meetings or settings. Its output goes to `home`/tovira.log.
class ToviraInstance {
public:
    // The installed or built program: TOVIRA_BINARY, else the build's.
    static std::filesystem::path binary();

    ToviraInstance(const DesktopSession& desktop, std::filesystem::path home, bool keepHome = false);
    // On a desktop of another kind: `desktop` is what reaches it (DISPLAY,
    // WAYLAND_DISPLAY, the message bus).
    ToviraInstance(std::map<std::string, std::string> desktop, std::filesystem::path home, bool keepHome = false);
    ~ToviraInstance();
    ToviraInstance(const ToviraInstance&) = delete;
    ToviraInstance& operator=(const ToviraInstance&) = delete;

    // Writes the settings it starts with (a JSON object's text), before `start`.
    void setDefaults(const std::string& json) const;
    // The first run's tour already done, so the main window opens.
    void skipOnboarding() const { setDefaults(R"({"onboardingDone": true})"); }

    void start(std::map<std::string, std::string> environment = {},
               std::optional<std::filesystem::path> program = std::nullopt);
    bool isRunning() const { return process_ && process_->isRunning(); }
    // Its process id; none before `start`.
    std::optional<pid_t> pid() const { return process_ ? std::optional<pid_t>(process_->pid()) : std::nullopt; }
    // SIGTERM, as a session ends it; its exit status, none when it hung.
    std::optional<int> stop();
    std::optional<int> waitForExit(double seconds = DesktopSession::budget);
    std::string log() const;

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path dataHome() const { return home_ / "data"; }
    std::filesystem::path configHome() const { return home_ / "config"; }
    std::filesystem::path meetingsFolder() const { return dataHome() / "Tovira" / "Meetings"; }

private:
    std::map<std::string, std::string> desktop_;
    std::filesystem::path home_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tovira::testing
