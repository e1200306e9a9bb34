/*
 * Spawns Xvfb and learns its display number from a pipe joined to the server's standard output.
 * The constructor blocks until the number's line is complete, the pipe ends or a wait runs out;
 * display_ stays empty when no number came. The destructor ends the process and reaps it.
 */
#include "support/private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace tovira::testing {

PrivateXServer::PrivateXServer(const std::filesystem::path& program, const std::string& screen) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 lacks the close-on-exec flag, so descriptor 1 alone carries the pipe
    // into Xvfb.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);

    std::string number;
    pollfd readable{pipe[0], POLLIN, 0};
    // The parent has closed its write end by now, so a server that dies gives end of file here.
    // Reading '9', '9', '\n' makes ":99".
    while (pid_ != 0 && poll(&readable, 1, 60000) > 0) {
        char c = 0;
        if (::read(pipe[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(pipe[0]);
    if (!number.empty()) display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    // SIGCONT goes first, because a frozen server would not act on SIGTERM and waitpid would
    // block.
    if (pid_ == 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

void PrivateXServer::freeze() const { ::kill(pid_, SIGSTOP); }
void PrivateXServer::thaw() const { ::kill(pid_, SIGCONT); }

}  // namespace tovira::testing
