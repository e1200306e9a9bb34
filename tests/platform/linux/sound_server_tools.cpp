#include "platform/linux/sound_server_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

extern char** environ;

namespace tovira::testing {

bool runProgram(std::vector<std::string> arguments) {
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool setDefaultSource(const std::string& source) { return runProgram({"pactl", "set-default-source", source}); }

PrivateSoundServer::PrivateSoundServer() : folder_("/tmp/tovira-ss-" + std::to_string(::getpid())) { start(); }

PrivateSoundServer::~PrivateSoundServer() { stop(); }

bool PrivateSoundServer::start() { return started_ = script("start"); }

void PrivateSoundServer::stop() {
    if (started_) script("stop");
    started_ = false;
}

bool PrivateSoundServer::setAnswering(bool answering) {
    if (!started_) return false;
    pid_t pid = 0;
    std::ifstream(folder_ + "/daemon.pid") >> pid;
    return pid > 0 && ::kill(pid, answering ? SIGCONT : SIGSTOP) == 0;
}

bool PrivateSoundServer::script(const char* action) {
    const char* source = std::getenv("TOVIRA_SOURCE_DIR");
    if (source == nullptr) return false;
    return runProgram({std::string(source) + "/scripts/sound-server", action, folder_});
}

}  // namespace tovira::testing
