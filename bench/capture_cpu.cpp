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
//
// What to compare with: `parecord` (pulseaudio-utils) recording the same two
// sources into files for the same minute, its share of a core from its CPU
// time, in the same run; ours converts and writes two tracks as it does, so
// it should come out near it. The share should stay a small part of one
// core: a meeting records while the user's call application runs beside it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "audio/microphone_recorder.h"
#include "audio/system_audio_recorder.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "platform/linux/audio/pulse_audio_hardware.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "private_sound_server.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using bench::processSeconds;

void BM_RecordBothTracksLive(benchmark::State& state) {
    const char* seconds = std::getenv("TOVIRA_CAPTURE_SECONDS");
    const double duration = seconds != nullptr ? std::atof(seconds) : 60.0;

    bench::BenchSoundServer soundServer;
    if (!soundServer.ready()) {
        state.SkipWithError("no sound server: set PULSE_SERVER or install pulseaudio");
        return;
    }
    const std::optional<std::string>& server = soundServer.address();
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
}

BENCHMARK(BM_RecordBothTracksLive)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tovira
