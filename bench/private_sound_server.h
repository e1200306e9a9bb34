#pragma once

// What the benchmarks that play or record through a sound server share: the
// process's CPU time, and a private server started with scripts/sound-server
// (found through TOVIRA_SOURCE_DIR, else beside the build's resource folder)
// unless PULSE_SERVER names one.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "build_settings.h"

extern char** environ;

namespace tovira::bench {

// User and system time of every thread of this process so far, in seconds.
inline double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline bool soundServerScript(const char* action, const std::string& folder) {
    namespace fs = std::filesystem;
    const char* source = std::getenv("TOVIRA_SOURCE_DIR");
    const fs::path root =
        source != nullptr ? fs::path(source) : fs::path(buildSettings::resourceDirectory).parent_path();
    std::string program = (root / "scripts" / "sound-server").string();
    std::string verb = action;
    std::string where = folder;
    char* arguments[] = {program.data(), verb.data(), where.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The server PULSE_SERVER names (none: the layer's default), or a private
// one for as long as this lives.
class BenchSoundServer {
public:
    BenchSoundServer() {
        if (std::getenv("PULSE_SERVER") != nullptr) {
            ready_ = true;
            return;
        }
        folder_ = "/tmp/tovira-bench-ss-" + std::to_string(::getpid());
        ready_ = soundServerScript("start", folder_);
        if (ready_) address_ = "unix:" + folder_ + "/native";
    }
    ~BenchSoundServer() {
        if (!folder_.empty() && ready_) soundServerScript("stop", folder_);
    }
    BenchSoundServer(const BenchSoundServer&) = delete;
    BenchSoundServer& operator=(const BenchSoundServer&) = delete;

    bool ready() const { return ready_; }
    const std::optional<std::string>& address() const { return address_; }

private:
    std::string folder_;
    std::optional<std::string> address_;
    bool ready_ = false;
};

}  // namespace tovira::bench
