/*
 * Starts programs for tests with posix_spawnp, then waits for them, stops them or collects their
 * output. ChildProcess and runForOutput share spawn, which sets up environment, descriptors,
 * signal mask and process group, and returns -1 when the program did not start. A ChildProcess
 * normally reaps its child in isRunning, which wait polls and stop calls first; the exit status
 * then stays in status_, so later calls answer from it instead of waiting on the pid again.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tovira::testing {

namespace {

struct Spawned {
    pid_t pid = -1;
    int output = -1;
};

// The map holds one value per name, so an entry of `extra` replaces the inherited one instead of
// standing beside it. The first '=' splits an entry: A=b=c gives A the value b=c.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra) all[name] = value;
    std::vector<std::string> flat;
    for (const auto& [name, value] : all) flat.push_back(name + "=" + value);
    return flat;
}

// `output`: where the child's standard output and error go; -1 for nowhere.
pid_t spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
            int output, bool errorsToo) {
    // Must live until posix_spawnp returns, since envp points into these strings.
    std::vector<std::string> variables = mergedEnvironment(environment);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        // The copies dup2 makes lack the close-on-exec flag, so they stay open in the program
        // while the original descriptor closes.
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        if (errorsToo) {
            posix_spawn_file_actions_adddup2(&actions, output, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // A process group of its own, so a signal to it reaches nothing else.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits the signal mask of the calling thread; the empty mask lets SIGTERM through
    // even if that thread blocks it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

}  // namespace

// The condition is tested before the deadline, so a budget of 0 still tests it once, and a
// condition that comes true during the last sleep still counts.
bool waitUntil(const std::function<bool()>& done, double budget) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(budget);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

ChildProcess::ChildProcess(std::vector<std::string> arguments, std::map<std::string, std::string> environment,
                           std::optional<std::filesystem::path> log) {
    int output = -1;
    if (log) output = open(log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = spawn(arguments, environment, output, true);
    if (output >= 0) close(output);
}

ChildProcess::~ChildProcess() { stop(5); }

// waitpid with WNOHANG gives 0 while the child runs and its pid once it has ended. That second
// answer comes only once, so the status is stored here.
bool ChildProcess::isRunning() {
    if (pid_ < 0 || status_) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        // An end by signal is stored as 128 plus its number: SIGKILL, 9, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return done == 0;
}

std::optional<int> ChildProcess::wait(double budget) {
    waitUntil([this] { return !isRunning(); }, budget);
    return status_;
}

std::optional<int> ChildProcess::stop(double grace) {
    if (!isRunning()) return status_;
    kill(pid_, SIGTERM);
    // Tests whether there is a status, not its value, so an exit with 0 counts as ended.
    if (wait(grace)) return status_;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_.reset();
    // The pid is reaped and the system may reuse it, so later calls, the destructor's included,
    // must not signal it.
    pid_ = -1;
    return std::nullopt;
}

std::optional<std::string> runForOutput(const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = spawn(arguments, environment, pipeEnds[1], false);
    // read reports the end only when no write end is open, so keeping this one would hang the loop
    // below. Reading before waitpid also keeps a child that fills the pipe from blocking forever.
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, std::size_t(got));
    close(pipeEnds[0]);
    if (pid < 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

}  // namespace tovira::testing
