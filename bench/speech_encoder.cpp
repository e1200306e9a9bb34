// Seconds per 15-s window of an encoder of the real one's shapes (24
// layers, width 1024, 188 frames: 109 G multiply-adds, 225 GFLOP), with
// random weights the fixture tool writes into the build folder on first
// use, in three kinds of packages: "int8" (every layer's linear and
// pointwise weights in int8 rows, as the recommended package stores them;
// its products in integers, and again as floats, which is what the
// integers are measured against), "half" (16-bit weights, the float path)
// and "mixed" (int8, palettized, 4-bit and 16-bit weights, as the tiny test
// packages mix them). Counters: the real-time factor and the resident
// memory; the first window of a loaded model, which also maps its blocks of
// values, is run before the iterations and shown apart (first_window_s).
// TOVIRA_BENCH_ENCODER_LAYERS=N runs an encoder of N layers instead
// of 24 (for a profiler's shorter run).
//
// What the figures are compared with:
// - the peer: ONNX Runtime (its Node package, 1.31) running the same graph
//   at the same shapes with random weights, int8 through its
//   DynamicQuantizeMatMul (int8 weights, per-column scales, activations
//   quantized per tensor) and fp32, on the same thread counts, alternating
//   with this program in the same session. A machine with AVX-512 VNNI ran
//   it, quiet, in 0.12 s (int8, 8 threads), 0.31 s (int8, 2 threads) and
//   0.25 s (fp32, 8 threads) a window; the goal is to be level with it or
//   ahead, int8 against int8 and half against fp32.
// - the limit: the products' share of a window at the kernels' own rate
//   (bench_int8_gemm: 32 byte products a cycle a core with AVX2, 128 with
//   AVX-512 VNNI; 16 float ones with AVX2's FMA, 32 with AVX-512's).
// - the previous build of this benchmark, alternating on the same files
//   (builds from before first_window_s counted the first window in their
//   mean: against those, compare the mean of it and the iterations).
// On a busy machine the one-thread figures (CPU column) say most about the
// work itself; the others about how the threads share the cores.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "math/gemm.h"
#include "math/thread_pool.h"
#include "mil/model.h"

namespace {

int encoderLayers() {
    const char* layers = std::getenv("TOVIRA_BENCH_ENCODER_LAYERS");
    const int count = layers ? std::atoi(layers) : 24;
    return count > 0 ? count : 24;
}

// `weights`: "mixed", "int8" or "half" (tools/mil_fixtures.py).
std::filesystem::path encoderFolder(const std::string& weights) {
    const std::filesystem::path root = TOVIRA_BENCH_FIXTURES;
    const int layers = encoderLayers();
    std::string name = layers == 24 ? std::string("real-encoder") : "real-encoder-" + std::to_string(layers);
    if (weights != "mixed") name += "-" + weights;
    const auto package = root / name;
    const auto folder = package / "Encoder.mlmodelc";
    if (!std::filesystem::exists(folder / "weights" / "weight.bin")) {
        const std::string command = std::string("'") + TOVIRA_PYTHON3 + "' '" + TOVIRA_MIL_FIXTURE_TOOL + "' --encoder '" +
                                    package.string() + "' " + std::to_string(layers) + " " + weights;
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the fixture tool failed");
    }
    return folder;
}

double residentMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024;
    return 0;
}

void EncoderWindow(benchmark::State& state, const char* weights, tovira::mil::ProductArithmetic arithmetic) {
    const auto threads = std::size_t(state.range(0));
    tovira::math::ThreadPool pool(threads);
    tovira::math::setGemmThreads(1);
    const auto model = tovira::mil::Model::load(encoderFolder(weights), &pool, arithmetic);
    tovira::mil::Model::Values inputs;
    auto mel = tovira::mil::Tensor::floating({1, 128, 1501});
    std::mt19937 random(1);
    std::normal_distribution<float> normal;
    for (auto& v : mel.floats) v = normal(random);
    inputs.emplace("mel", std::move(mel));
    inputs.emplace("mel_length", tovira::mil::Tensor::integer({1}, {1501}));
    // A recognizer runs window after window on one model: the first window
    // of a model's life maps every block of its values afresh (a fault for
    // each 4 KB of them), the later ones take the blocks the earlier left.
    // That first window is timed apart, and the iterations are the later
    // windows.
    const auto firstBegin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(model->run(inputs));
    const double firstWindow = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstBegin).count();
    for (auto _ : state) benchmark::DoNotOptimize(model->run(inputs));
    // Resident between recognitions: the weights, without the blocks a run
    // keeps for the next window.
    model->releaseScratch();
    state.counters["seconds_per_window"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate |
                                                                                            benchmark::Counter::kInvert);
    state.counters["first_window_s"] = firstWindow;
    state.counters["rss_MB"] = residentMegabytes("VmRSS:");
    state.counters["real_time_factor"] = benchmark::Counter(double(state.iterations()) * 15,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MB"] = residentMegabytes("VmHWM:");
}

// Reading the program and the weight file, with the compressed weights
// decoded: what a recognizer's load pays before its first window.
void EncoderLoad(benchmark::State& state, const char* weights) {
    tovira::math::ThreadPool pool(std::size_t(state.range(0)));
    const auto folder = encoderFolder(weights);
    for (auto _ : state) benchmark::DoNotOptimize(tovira::mil::Model::load(folder, &pool));
    state.counters["peak_rss_MB"] = residentMegabytes("VmHWM:");
}

}  // namespace

using tovira::mil::ProductArithmetic;
BENCHMARK_CAPTURE(EncoderLoad, int8, "int8")->Arg(8)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(EncoderWindow, int8, "int8", ProductArithmetic::integer)
    ->Arg(8)->Arg(2)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(EncoderWindow, int8_in_floats, "int8", ProductArithmetic::floating)
    ->Arg(8)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(EncoderWindow, half, "half", ProductArithmetic::integer)
    ->Arg(8)->Arg(2)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(EncoderWindow, mixed, "mixed", ProductArithmetic::integer)
    ->Arg(8)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
