// One hour of a recording through the track writer: 10 ms buffers of 44.1 kHz
// stereo, as a sound card of that kind delivers them, converted to 48 kHz mono
// and written to a CAF file. A track's writer runs while the meeting does, so
// its cost is measured as a share of one core over the hour it records.
//
// What to compare with: `sox` (Debian's package) converting the same audio,
// 44.1 kHz stereo to 48 kHz mono, into a file, its CPU time for the hour in
// the same run: the writer's conversion and writing should cost about as
// much, and stay a small share of one core.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "audio/track_format.h"
#include "audio/track_writer.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"

namespace tovira {
namespace {

constexpr int buffersPerHour = 360'000;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_TrackWriterOneHourFrom44100Stereo(benchmark::State& state) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tovira-track-writer-bench-" + std::to_string(::getpid()) + ".caf");
    const AudioFormat device{44100, 2, SampleKind::float32, true};
    auto buffer = AudioBuffer::make(device, 441);
    buffer->setFrameLength(441);
    for (std::size_t frame = 0; frame < 441; ++frame) {
        const double time = double(frame) / 44100;
        buffer->samples<float>(0)[2 * frame] = float(0.3 * std::sin(2 * std::numbers::pi * 300 * time));
        buffer->samples<float>(0)[2 * frame + 1] = float(0.2 * std::sin(2 * std::numbers::pi * 500 * time));
    }
    SndfileAudioFile files;
    SoxrAudioConverter converter;
    constexpr std::uint64_t reference = 1'000'000'000'000;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        {
            TrackWriter writer(files, converter, Logger(nullptr, "recording"), file, trackFormat, reference);
            for (int index = 0; index < buffersPerHour; ++index) {
                writer.append(*buffer, reference + std::uint64_t(index) * 10'000'000);
            }
            writer.padSilence(reference + std::uint64_t(buffersPerHour) * 10'000'000);
        }
        cpu += threadSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        std::filesystem::remove(file);
    }
    const double hours = double(state.iterations());
    state.counters["cpuPercentOfOneCore"] = cpu / (3600 * hours) * 100;
    state.counters["wallPercentOfTheHour"] = wall / (3600 * hours) * 100;
    state.counters["microsPerBuffer"] = cpu / (hours * buffersPerHour) * 1e6;
}
BENCHMARK(BM_TrackWriterOneHourFrom44100Stereo)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace tovira
