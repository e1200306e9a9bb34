/*
 * Runs helper programs for the sound tests, reads from pactl which sources are being recorded, and
 * controls a sound server that belongs to one test. Starting and stopping that server goes through
 * a script, while freezing it signals the daemon directly by the pid file in its folder. Failures
 * come back as false or as an empty optional, so the caller has to check them.
 */
#include "platform/linux/sound_server_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "support/child_process.h"

extern char** environ;

namespace tovira::testing {

bool runProgram(std::vector<std::string> arguments) {
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    // The pointers lead into the strings of `arguments`, which is a copy of our own and lives
    // until the program has ended.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is dropped; the program's error messages still reach the test log.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal counts as failed, as does one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool setDefaultSource(const std::string& source) { return runProgram({"pactl", "set-default-source", source}); }

std::optional<std::vector<std::string>> sourcesRecording(const std::string& streamName) {
    // In the C locale, whose words the lines below are read by.
    const std::map<std::string, std::string> plain = {{"LC_ALL", "C"}};
    const std::optional<std::string> sources = runForOutput({"pactl", "list", "short", "sources"}, plain);
    const std::optional<std::string> streams = runForOutput({"pactl", "list", "source-outputs"}, plain);
    if (!sources || !streams) return std::nullopt;
    // Each source's index and name, the first two columns.
    std::map<std::string, std::string> names;
    std::istringstream sourceLines(*sources);
    for (std::string line; std::getline(sourceLines, line);) {
        std::istringstream columns(line);
        std::string index;
        std::string name;
        // A line that begins with "3", a tab and "speakers.monitor" gives names["3"] =
        // "speakers.monitor"; the further columns are ignored.
        if (columns >> index >> name) names[index] = name;
    }
    // A stream's block begins with its number; its source comes before its
    // properties.
    std::vector<std::string> recording;
    std::optional<std::string> source;
    const std::string named = "media.name = \"" + streamName + "\"";
    std::istringstream streamLines(*streams);
    for (std::string line; std::getline(streamLines, line);) {
        const std::size_t text = line.find_first_not_of(" \t");
        if (text == std::string::npos) continue;
        const std::string_view content = std::string_view(line).substr(text);
        // Forgets the source of the block before, so that a stream without a source line is not
        // counted under its neighbour's.
        if (content.starts_with("Source Output #")) source.reset();
        if (content.starts_with("Source: ")) source = std::string(content.substr(8));
        // The whole trimmed line must match, so a longer name that merely contains `streamName`
        // does not count. The two lists are taken one after the other; a source missing from the
        // first is reported by its index.
        if (content == named && source) recording.push_back(names.contains(*source) ? names[*source] : *source);
    }
    return recording;
}

// The process id keeps the folders of test processes running side by side apart.
PrivateSoundServer::PrivateSoundServer() : folder_("/tmp/tovira-ss-" + std::to_string(::getpid())) { start(); }

PrivateSoundServer::~PrivateSoundServer() { stop(); }

bool PrivateSoundServer::start() { return started_ = script("start"); }

void PrivateSoundServer::stop() {
    // A test may have stopped the server already; the destructor's call then does nothing.
    if (started_) script("stop");
    started_ = false;
}

bool PrivateSoundServer::setAnswering(bool answering) {
    if (!started_) return false;
    pid_t pid = 0;
    // When the file cannot be read, pid stays 0. The check below matters, because kill with pid 0
    // would signal the test's whole process group.
    std::ifstream(folder_ + "/daemon.pid") >> pid;
    return pid > 0 && ::kill(pid, answering ? SIGCONT : SIGSTOP) == 0;
}

bool PrivateSoundServer::script(const char* action) {
    const char* source = std::getenv("TOVIRA_SOURCE_DIR");
    if (source == nullptr) return false;
    return runProgram({std::string(source) + "/scripts/sound-server", action, folder_});
}

}  // namespace tovira::testing
