/*
 * Keeps sound tests out of an ordinary session and records a source by running parec with its
 * standard output on a pipe. The constructor of SourceRecording starts the program and waits for
 * the first samples; each later read goes on where the last one stopped, and the destructor kills
 * the program and closes the pipe.
 */
#include "platform/linux/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace tovira::testing {

void SoundServerTest::SetUp() {
    if (std::getenv("TOVIRA_SOUND_SERVER") == nullptr) {
        GTEST_SKIP() << "runs only under ctest's sound_server fixture (scripts/sound-server)";
    }
}

SourceRecording::SourceRecording(const std::string& source) {
    int pipe[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes on its
    // standard output does not carry the flag and stays open.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for parec";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    const std::string device = "--device=" + source;
    const char* arguments[] = {"parec",        device.c_str(),     "--format=float32le", "--rate=48000",
                               "--channels=1", "--raw", nullptr};
    const int spawned =
        posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    output_ = pipe[0];
    if (spawned != 0) {
        pid_ = -1;
        ADD_FAILURE() << "parec did not start (pulseaudio-utils is needed)";
        return;
    }
    // Blocks until 10 ms have come: 0.01 * 48000 = 480 samples. Fewer means that parec ended
    // early.
    if (read(0.01).size() != 480) ADD_FAILURE() << "no audio comes from " << source;
}

SourceRecording::~SourceRecording() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
}

std::vector<float> SourceRecording::read(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 48000));
    auto* bytes = reinterpret_cast<char*>(samples.data());
    const std::size_t wanted = samples.size() * sizeof(float);
    std::size_t got = 0;
    // A pipe hands over whatever it holds, so one read may bring only part of the block. An
    // interrupted read is tried again; the end of the pipe or an error ends the loop.
    while (output_ >= 0 && got < wanted) {
        const ssize_t count = ::read(output_, bytes + got, wanted - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
    }
    // Whole samples only: 10 bytes received make 2 floats, and the odd 2 bytes are dropped.
    samples.resize(got / sizeof(float));
    return samples;
}

}  // namespace tovira::testing
