#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovira::testing {

// A program the test starts with an argument vector (never through a
// shell), with this process's environment plus `environment`, its output
// going to `log` (or nowhere). Stopped by its own process id when the value
// goes: SIGTERM, then SIGKILL after a grace period.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {},
                 std::optional<std::filesystem::path> log = std::nullopt);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool isRunning();
    // SIGTERM, then the wait for its end (SIGKILL once `grace` seconds have
    // passed); its exit status, or none when it had to be killed.
    std::optional<int> stop(double grace = 20);
    // Waits up to `budget` seconds for it to end by itself.
    std::optional<int> wait(double budget);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a program to its end and returns what it wrote on its standard
// output; none when it could not run or failed.
std::optional<std::string> runForOutput(const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment = {});

// Polls `done` every 50 ms until it holds or `budget` seconds have passed.
bool waitUntil(const std::function<bool()>& done, double budget);

}  // namespace tovira::testing
