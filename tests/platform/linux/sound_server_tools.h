#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovira::testing {

// Runs a program on PATH (pactl, a script) with its arguments, its output
// dropped, and waits for it: whether it ran and succeeded.
bool runProgram(std::vector<std::string> arguments);

// Sets the test server's default source, as a user does with pactl.
bool setDefaultSource(const std::string& source);

// The names of the sources on which the test server has a recording stream
// named `streamName`, one a stream; none when the server could not be asked.
std::optional<std::vector<std::string>> sourcesRecording(const std::string& streamName);

// A sound server of a test's own, which it may stop and start again: a
// daemon of scripts/sound-server (found through TOVIRA_SOURCE_DIR) in a
// folder of its own.
class PrivateSoundServer {
public:
    // Starts it; `started` tells whether that went through.
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool started() const { return started_; }
    std::string address() const { return "unix:" + folder_ + "/native"; }
    bool start();
    void stop();
    // Stops the daemon where it stands (SIGSTOP), so that it keeps its
    // clients' connections but answers none of them, or lets it go on.
    bool setAnswering(bool answering);

private:
    bool script(const char* action);

    std::string folder_;
    bool started_ = false;
};

}  // namespace tovira::testing
