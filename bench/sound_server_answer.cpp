// How long the sound-server layer takes to tell the default microphone's
// name from the moment it is made: connecting, reading the server's lists
// and answering, as the main window asks for it on its first build, where
// the launch waits for it. Each iteration makes a new connection.
//
// It talks to the server PULSE_SERVER names, or else starts a private one
// with scripts/sound-server (found through TOVIRA_SOURCE_DIR, else beside
// the build's resource folder).
//
// What to compare with: `pactl get-default-source` (pulseaudio-utils)
// against the same server, which connects, asks and answers as ours does;
// ours should be level with it. The launch waits for this answer, so it
// should stay a small part of bench_launch_to_first_frame.

#include <benchmark/benchmark.h>

#include "audio/default_microphone.h"
#include "platform/linux/audio/pulse_audio_hardware.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "private_sound_server.h"

namespace tovira {
namespace {

void BM_DefaultMicrophoneNameFromNewConnection(benchmark::State& state) {
    bench::BenchSoundServer soundServer;
    if (!soundServer.ready()) {
        state.SkipWithError("no sound server: set PULSE_SERVER or install pulseaudio");
        return;
    }
    ProcProcessInfo processes;
    for (auto _ : state) {
        PulseAudioHardware hardware(processes, Logger(nullptr, "audio"), soundServer.address());
        const std::optional<std::string> name = DefaultMicrophone::readName(hardware);
        if (!name) {
            state.SkipWithError("the server names no default microphone");
            return;
        }
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_DefaultMicrophoneNameFromNewConnection)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
