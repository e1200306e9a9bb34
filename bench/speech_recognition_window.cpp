// One 15-s window of recognition split into its parts, on a speech package
// of the real shapes with random weights (the one bench_meeting_pipeline
// uses, written on first use by tools/mil_fixtures.py into
// $TMPDIR/tovira-meeting-pipeline, or TOVIRA_BENCH_SPEECH_PACKAGE), on 8 and
// 2 threads, over a window of a voiced sound like the pipeline's tracks:
// - WindowPreprocessor: the mel front end of one window;
// - WindowEncoder: the encoder program, what a window should wait for;
// - WindowDecoding: the greedy decoding loop over the frames a window in
//   the middle of a long recording decodes (frames 12 to 175 of 188: the
//   others are its overlaps with the windows beside it), every joint and
//   decoder run in it; its label gives the tokens and a digest of them,
//   which must stay the same from one build to the next;
// - Recognition: what the speech engine hands the toolkit, a part of 287 s
//   recognized whole (22 windows, each window's encoder and decoding, the
//   overlaps between them), in seconds per window: WindowEncoder plus the
//   time outside the encoder, and what bench_meeting_pipeline's "s of
//   audio in" lines give over their windows;
// - PackageLoad: reading the four programs and their 0.6 GB of weights,
//   which every track's transcription does once;
// - JointRun and DecoderRun: one run of each program as the loop makes it,
//   once a step and once a token (the joint's for the outputs the loop
//   reads; the previous build ran all of them).
//
// What to compare with: the time outside the encoder (WindowPreprocessor
// plus WindowDecoding) should stay under 0.03 s a window on 8 threads and
// 0.08 s on 2, so that a recognition waits for its encoder; compare it
// with WindowEncoder beside it and with the previous build of this
// benchmark, alternating on the same package. A joint run's limit is its
// 12.6 MB of 16-bit weights read from the cache (about 0.1 ms on 8 cores),
// a decoder run's its 13.1 MB.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "math/gemm.h"
#include "math/thread_pool.h"
#include "mil/parakeet_programs.h"
#include "mil/parakeet_speech_toolkit.h"
#include "mil/parakeet_window_decoder.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

fs::path packageFolder() {
    if (const char* given = std::getenv("TOVIRA_BENCH_SPEECH_PACKAGE")) return given;
    const fs::path folder = fs::temp_directory_path() / "tovira-meeting-pipeline" / "parakeet-ultra-int8-24";
    if (!fs::exists(folder / "parakeet_vocab.json")) {
        const std::string command = std::string("'") + TOVIRA_PYTHON3 + "' '" + TOVIRA_MIL_FIXTURE_TOOL + "' --package '" +
                                    folder.string() + "' 24 int8";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the fixture tool failed");
    }
    return folder;
}

// `seconds` at 16 kHz of what bench_meeting_pipeline's tracks say: harmonics
// of a wandering pitch swelling at the rate of syllables, over a faint hiss.
std::vector<float> voicedSound(double seconds) {
    constexpr double rate = 16'000;
    std::vector<float> samples(std::size_t(seconds * rate));
    std::uint32_t noise = 7;
    double phase = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double time = double(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        double value = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.002;
        const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.3 * time);
        phase += 2 * std::numbers::pi * pitch / rate;
        const double swell = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4.1 * time);
        value += 0.12 * swell * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase));
        samples[i] = float(value);
    }
    return samples;
}

// The programs on a pool of a number of threads, and the window's encoder
// output, loaded once for every benchmark of that number.
struct Loaded {
    std::unique_ptr<math::ThreadPool> pool;
    std::unique_ptr<mil::ParakeetPrograms> programs;
    std::vector<float> samples;
    mil::Model::Values encoded;
};

std::map<std::size_t, Loaded>& everyLoaded() {
    static std::map<std::size_t, Loaded> all;
    return all;
}

Loaded& loaded(std::size_t threads) {
    auto& all = everyLoaded();
    Loaded& entry = all[threads];
    if (!entry.programs) {
        // One package in memory at a time: the encoder's weights are 0.6 GB.
        for (auto& [count, other] : all)
            if (count != threads) other.programs.reset();
        math::setGemmThreads(1);
        entry.pool = std::make_unique<math::ThreadPool>(threads);
        entry.programs = mil::ParakeetPrograms::load(packageFolder(), SpeechModelVersion::ultra, entry.pool.get(),
                                                     mil::ProductArithmetic::integer);
        entry.samples = voicedSound(15);
        entry.encoded = entry.programs->encode(entry.samples);
    }
    return entry;
}

constexpr std::size_t firstFrame = 12, endFrame = 175;

void WindowPreprocessor(benchmark::State& state) {
    Loaded& l = loaded(std::size_t(state.range(0)));
    const auto inputs = l.programs->preprocessorInputs(l.samples);
    for (auto _ : state) benchmark::DoNotOptimize(l.programs->preprocessor->run(inputs));
}

void WindowEncoder(benchmark::State& state) {
    Loaded& l = loaded(std::size_t(state.range(0)));
    auto features = l.programs->preprocessor->run(l.programs->preprocessorInputs(l.samples));
    mil::Model::Values inputs;
    inputs.emplace("mel", std::move(features.at("mel")));
    inputs.emplace("mel_length", std::move(features.at("mel_length")));
    for (auto _ : state) benchmark::DoNotOptimize(l.programs->encoder->run(inputs));
}

void WindowDecoding(benchmark::State& state) {
    Loaded& l = loaded(std::size_t(state.range(0)));
    const mil::Tensor& frames = l.encoded.at("encoder");
    std::vector<mil::TdtToken> tokens;
    for (auto _ : state) {
        mil::ParakeetDecoderState decoding;
        decoding.cursor.frame = firstFrame;
        tokens = mil::decodeParakeetWindow(*l.programs, frames, decoding, endFrame);
    }
    std::uint32_t digest = 2166136261u;
    for (const auto& token : tokens)
        for (const std::uint32_t v : {std::uint32_t(token.token), std::uint32_t(token.frame), std::uint32_t(token.duration)})
            digest = (digest ^ v) * 16777619u;
    char label[64];
    std::snprintf(label, sizeof label, "%zu tokens, digest %08x", tokens.size(), digest);
    state.SetLabel(label);
    state.counters["tokens"] = double(tokens.size());
}

void Recognition(benchmark::State& state) {
    const auto threads = std::size_t(state.range(0));
    // The window benchmarks' package goes first: one in memory at a time.
    for (auto& [count, other] : everyLoaded()) other.programs.reset();
    ParakeetSpeechToolkit toolkit(threads);
    auto recognizer = toolkit.makeRecognizer(toolkit.loadModels(packageFolder(), SpeechModelVersion::ultra));
    const std::vector<float> samples = voicedSound(287);
    std::size_t tokens = 0;
    for (auto _ : state) {
        auto decoding = recognizer->makeDecoderState();
        tokens = recognizer->recognize(samples, *decoding).tokenTimings.size();
    }
    // 287 s are 22 windows of 187.5 frames that overlap by 25.
    constexpr double windows = 22;
    state.counters["seconds_per_window"] =
        benchmark::Counter(windows * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["tokens"] = double(tokens);
}

void PackageLoad(benchmark::State& state) {
    for (auto& [count, other] : everyLoaded()) other.programs.reset();
    math::ThreadPool pool(std::size_t(state.range(0)));
    const fs::path folder = packageFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(mil::ParakeetPrograms::load(folder, SpeechModelVersion::ultra, &pool, mil::ProductArithmetic::integer));
}

void JointRun(benchmark::State& state) {
    Loaded& l = loaded(std::size_t(state.range(0)));
    const mil::Tensor& frames = l.encoded.at("encoder");
    const auto width = std::size_t(frames.shape[1]), count = std::size_t(frames.shape[2]);
    mil::Tensor step = mil::Tensor::floating(l.programs->encoderStepShape);
    for (std::size_t d = 0; d < width; ++d) step.floats[d] = frames.floats[d * count + count / 2];
    mil::Model::Values inputs;
    inputs.emplace("encoder_step", std::move(step));
    inputs.emplace("decoder_step", mil::Tensor::floating(l.programs->decoderStepShape));
    for (auto _ : state) benchmark::DoNotOptimize(l.programs->joint->run(inputs, l.programs->jointDecision));
}

void DecoderRun(benchmark::State& state) {
    Loaded& l = loaded(std::size_t(state.range(0)));
    mil::Model::Values inputs;
    inputs.emplace("targets", mil::Tensor::integer({1, 1}, {17}));
    inputs.emplace("target_length", mil::Tensor::integer({1}, {1}));
    inputs.emplace("h_in", mil::Tensor::floating(l.programs->stateShape));
    inputs.emplace("c_in", mil::Tensor::floating(l.programs->stateShape));
    for (auto _ : state) benchmark::DoNotOptimize(l.programs->decoder->run(inputs));
}

// Every benchmark of 8 threads, then every one of 2: the package is loaded
// once for each.
void registerAll() {
    for (const int threads : {8, 2}) {
        benchmark::RegisterBenchmark("WindowPreprocessor", WindowPreprocessor)->Arg(threads)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("WindowEncoder", WindowEncoder)->Arg(threads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
        benchmark::RegisterBenchmark("WindowDecoding", WindowDecoding)->Arg(threads)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("Recognition", Recognition)->Arg(threads)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
        benchmark::RegisterBenchmark("PackageLoad", PackageLoad)->Arg(threads)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
        benchmark::RegisterBenchmark("JointRun", JointRun)->Arg(threads)->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark("DecoderRun", DecoderRun)->Arg(threads)->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
}

const int registered = (registerAll(), 0);

}  // namespace
}  // namespace tovira
