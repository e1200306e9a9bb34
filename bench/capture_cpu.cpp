// A meeting's two tracks recorded live for a minute: the microphone and the
// other applications' audio, from the sound server through the track writers
// into CAF files. Recording runs while the meeting does, so its cost is the
// share of one core that this process spends on it (every thread: the
// server's connection, the audio queues, the writers), measured from the
// process's CPU time over the minute.
//
// It records from the server PULSE_SERVER names, or else starts a private
// one with scripts/sound-server (found through TOVIRA_SOURCE_DIR, else beside
// the build's resource folder). TOVIRA_CAPTURE_SECONDS shortens the minute.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "audio/microphone_recorder.h"
#include "audio/system_audio_recorder.h"
#include "build_settings.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "platform/linux/audio/pulse_audio_hardware.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"

extern char** environ;

namespace tovira {
namespace {

namespace fs = std::filesystem;

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool soundServerScript(const char* action, const std::string& folder) {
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

void BM_RecordBothTracksLive(benchmark::State& state) {
    const char* seconds = std::getenv("TOVIRA_CAPTURE_SECONDS");
    const double duration = seconds != nullptr ? std::atof(seconds) : 60.0;

    std::optional<std::string> server;
    std::string privateFolder;
    if (std::getenv("PULSE_SERVER") == nullptr) {
        privateFolder = "/tmp/tovira-bench-ss-" + std::to_string(::getpid());
        if (!soundServerScript("start", privateFolder)) {
            state.SkipWithError("no sound server: set PULSE_SERVER or install pulseaudio");
            return;
        }
        server = "unix:" + privateFolder + "/native";
    }
    const fs::path folder = fs::temp_directory_path() / ("tovira-capture-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    ProcProcessInfo processes;
    PulseAudioHardware hardware(processes, Logger(nullptr, "recording"), server);
    SndfileAudioFile files;
    SoxrAudioConverter converters;
    SystemClock clock;
    const CaptureServices services{hardware, files, converters, clock, Logger(nullptr, "recording")};
    for (auto _ : state) {
        SystemAudioRecorder others(services);
        MicrophoneRecorder me(services);
        const std::uint64_t reference = clock.hostTime();
        try {
            others.start(folder / "others.caf", reference);
            me.start(folder / "me.caf", reference);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
        const double cpuStart = processSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(duration));
        me.stop();
        others.stop();
        const double cpu = processSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = 100 * cpu / wall;
        state.counters["recorded_seconds"] = wall;
    }
    fs::remove_all(folder);
    if (!privateFolder.empty()) soundServerScript("stop", privateFolder);
}

BENCHMARK(BM_RecordBothTracksLive)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tovira
