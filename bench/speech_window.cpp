// One window of a meeting's track on its way to the recognizer: 300 s of a
// 48 kHz track file read and converted to 16 kHz, and the search of its
// last 20 s for the quietest tenth of a second to cut it at. A meeting of an
// hour takes twelve of them a track.
//
// What to compare with: the recognition of the same 300 s, about 23
// encoder windows of 15 s (bench_speech_encoder's seconds_per_window times
// 23, or the "recognitions" of a track in bench_meeting_pipeline): reading
// and cutting a window should stay a small share of it, under 2 %. The
// read's limit is the file's 57.6 MB from the page cache at the machine's
// copy rate (bench_gemma's streaming read gives it), so nearly all of its
// time is the 3:1 rate conversion; the cut's limit is one pass over the
// 320,000 samples, well under a millisecond.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "speech/quietest_cut_index.h"
#include "speech/read_samples.h"

namespace tovira {
namespace {

constexpr double windowSeconds = 300;

void BM_QuietestCutIndexOfAWindow(benchmark::State& state) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.1f);
    std::vector<float> samples(static_cast<std::size_t>(windowSeconds * speechSampleRate));
    for (float& sample : samples) sample = noise(random);
    for (auto _ : state) benchmark::DoNotOptimize(quietestCutIndex(samples, 320'000));
}
BENCHMARK(BM_QuietestCutIndexOfAWindow)->Unit(benchmark::kMicrosecond);

void BM_ReadSamplesOfAWindowFrom48kHz(benchmark::State& state) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tovira-speech-window-bench-" + std::to_string(::getpid()) + ".caf");
    SndfileAudioFile files;
    SoxrAudioConverter converter;
    {
        auto writer = files.createForWriting(file, {48000, 1, SampleEncoding::float32}, SampleKind::float32, false);
        auto buffer = AudioBuffer::make(writer->processingFormat(), 48000);
        buffer->setFrameLength(48000);
        for (int second = 0; second < windowSeconds; ++second) {
            for (std::uint32_t frame = 0; frame < 48000; ++frame) {
                buffer->samples<float>(0)[frame] =
                    float(0.3 * std::sin(2 * std::numbers::pi * 300 * (second + frame / 48000.0)));
            }
            writer->write(*buffer);
        }
        writer->close();
    }
    for (auto _ : state) benchmark::DoNotOptimize(readSamples(files, converter, file, 0, windowSeconds));
    std::filesystem::remove(file);
}
BENCHMARK(BM_ReadSamplesOfAWindowFrom48kHz)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
