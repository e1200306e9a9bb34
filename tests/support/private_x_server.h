#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tovira::testing {

// Xvfb on a display it picks, told on the pipe it writes to; stopped by its
// process id when the value goes.
class PrivateXServer {
public:
    // `screen` as Xvfb takes it: width x height x depth.
    explicit PrivateXServer(const std::filesystem::path& program, const std::string& screen = "640x480x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::optional<std::string>& display() const { return display_; }
    // The server stops answering, as a stuck one does, and goes on.
    void freeze() const;
    void thaw() const;

private:
    pid_t pid_ = 0;
    std::optional<std::string> display_;
};

}  // namespace tovira::testing
