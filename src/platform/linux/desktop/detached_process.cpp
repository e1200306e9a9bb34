#include "platform/linux/desktop/detached_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tovira {

std::optional<std::filesystem::path> findProgram(std::string_view program, std::string_view searchPath) {
    if (program.empty() || program.find('/') != program.npos) return std::nullopt;
    while (!searchPath.empty()) {
        const std::size_t colon = searchPath.find(':');
        const std::string_view folder = searchPath.substr(0, colon);
        searchPath = colon == searchPath.npos ? std::string_view() : searchPath.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    // Everything the children need is made before they exist: after a fork
    // in a threaded process only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string path = program.string();

    // The grandchild reports a failed exec through this pipe; a successful
    // one closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        // The grandchild is adopted once its parent ends below, so nobody
        // has to wait for it.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            // No descriptor of ours (sockets, files) goes with it.
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execve(path.c_str(), argv.data(), environ);
            const int failure = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &failure, sizeof failure);
            ::_exit(127);
        }
        if (grandchild < 0) {
            const int failure = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &failure, sizeof failure);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == 0;
}

}  // namespace tovira
