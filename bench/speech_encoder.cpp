// Seconds per 15-s window of an encoder of the real one's shapes (24
// layers, width 1024, int8 and palettized weights decoded at load), with
// random weights the fixture tool writes into the build folder on first
// use. Counters: the real-time factor and the resident memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "math/gemm.h"
#include "math/thread_pool.h"
#include "mil/model.h"

namespace {

std::filesystem::path encoderFolder() {
    const std::filesystem::path root = TOVIRA_BENCH_FIXTURES;
    const auto folder = root / "real-encoder" / "Encoder.mlmodelc";
    if (!std::filesystem::exists(folder / "weights" / "weight.bin")) {
        const std::string command = std::string("'") + TOVIRA_PYTHON3 + "' '" + TOVIRA_MIL_FIXTURE_TOOL + "' --encoder '" +
                                    (root / "real-encoder").string() + "'";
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

void EncoderWindow(benchmark::State& state) {
    const auto threads = std::size_t(state.range(0));
    tovira::math::ThreadPool pool(threads);
    tovira::math::setGemmThreads(threads);
    const auto model = tovira::mil::Model::load(encoderFolder(), &pool);
    tovira::mil::Model::Values inputs;
    auto mel = tovira::mil::Tensor::floating({1, 128, 1501});
    std::mt19937 random(1);
    std::normal_distribution<float> normal;
    for (auto& v : mel.floats) v = normal(random);
    inputs.emplace("mel", std::move(mel));
    inputs.emplace("mel_length", tovira::mil::Tensor::integer({1}, {1501}));
    for (auto _ : state) benchmark::DoNotOptimize(model->run(inputs));
    state.counters["seconds_per_window"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate |
                                                                                            benchmark::Counter::kInvert);
    state.counters["rss_MB"] = residentMegabytes("VmRSS:");
    state.counters["peak_rss_MB"] = residentMegabytes("VmHWM:");
}

}  // namespace

BENCHMARK(EncoderWindow)->Arg(8)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
