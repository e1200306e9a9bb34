// Decode and prefill of the Gemma 4 text model at the real E2B and E4B
// shapes, with random weights that tools/gemma_fixture.py writes into the
// build folder the first time (several GB; never into the source tree), beside
// a plain streaming read of the bytes one decoded token reads.
//
//   bench_gemma --benchmark_filter=E2B
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "llm/gemma_language_model_backend.h"
#include "llm/safetensors_file.h"
#include "math/thread_pool.h"

namespace {

namespace fs = std::filesystem;
using namespace tovira;

fs::path modelFolder(const std::string& shape) {
    const fs::path folder = fs::path(TOVIRA_BENCH_MODELS) / shape;
    if (!fs::exists(folder / "config.json")) {
        const std::string command = std::string(TOVIRA_PYTHON3) + " " + TOVIRA_GEMMA_TOOL + " --shape " + shape +
                                    " --out " + folder.string();
        if (std::system(command.c_str()) != 0) std::abort();
    }
    return folder;
}

// The tensors a decoded token reads whole: everything but the per-layer
// embedding table, of which it reads one row.
std::vector<std::pair<const std::byte*, std::size_t>> tokenBytes(const SafetensorsFile& file) {
    std::vector<std::pair<const std::byte*, std::size_t>> ranges;
    for (const auto& [name, tensor] : file.tensors()) {
        if (name.find("embed_tokens_per_layer") == std::string::npos) ranges.push_back({tensor.data, tensor.bytes});
    }
    return ranges;
}

std::size_t totalBytes(const std::vector<std::pair<const std::byte*, std::size_t>>& ranges) {
    std::size_t total = 0;
    for (const auto& range : ranges) total += range.second;
    return total;
}

// Seconds for one streaming pass over `ranges` with `threads` threads.
double streamingRead(const std::vector<std::pair<const std::byte*, std::size_t>>& ranges, math::ThreadPool& pool) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> sums(pool.threads() * 8, 0);
    for (const auto& [data, bytes] : ranges) {
        const std::size_t words = bytes / 8;
        const auto* values = reinterpret_cast<const std::uint64_t*>(data);
        pool.parallelFor(
            words,
            [&](std::size_t begin, std::size_t end) {
                std::uint64_t total = 0;
                for (std::size_t i = begin; i < end; ++i) total += values[i];
                sums[(begin * pool.threads() / std::max<std::size_t>(words, 1)) * 8] += total;
            },
            1 << 16);
    }
    benchmark::DoNotOptimize(std::accumulate(sums.begin(), sums.end(), std::uint64_t(0)));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void streaming(benchmark::State& state, const std::string& shape) {
    const auto file = SafetensorsFile::open(modelFolder(shape) / "model.safetensors");
    const auto ranges = tokenBytes(*file);
    math::ThreadPool pool(std::size_t(state.range(0)));
    streamingRead(ranges, pool);  // into the page cache
    double seconds = 0;
    for (auto _ : state) seconds += streamingRead(ranges, pool);
    state.counters["GB/s"] = double(totalBytes(ranges)) * double(state.iterations()) / seconds / 1e9;
    state.counters["bytes/token"] = double(totalBytes(ranges));
}

// A line of /proc/self/status ("RssAnon", "RssFile", "VmHWM") in bytes.
double statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        double kilobytes = 0;
        if (name == key + ":" && status >> kilobytes) return kilobytes * 1024;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

std::vector<TokenId> tokens(std::size_t count) {
    std::vector<TokenId> ids(count);
    for (std::size_t i = 0; i < count; ++i) ids[i] = TokenId((i * 7919 + 2) % 262144);
    return ids;
}

void decode(benchmark::State& state, const std::string& shape) {
    const auto folder = modelFolder(shape);
    GemmaLanguageModelBackend backend({.threads = std::size_t(state.range(0))});
    const auto model = backend.load(folder);
    const auto file = SafetensorsFile::open(folder / "model.safetensors");
    const auto ranges = tokenBytes(*file);
    math::ThreadPool pool(std::size_t(state.range(0)));
    streamingRead(ranges, pool);
    const double readSeconds = std::min(streamingRead(ranges, pool), streamingRead(ranges, pool));
    const auto session = model->startSession({.maxSize = 1024});
    session->forward(tokens(16));
    const auto next = tokens(1024);
    std::size_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(session->forward(std::span(next).subspan(position++ % 1000, 1)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = double(state.iterations()) / seconds;
    state.counters["tok/s"] = rate;
    state.counters["read GB/s"] = double(totalBytes(ranges)) / readSeconds / 1e9;
    // The bound: a token can be no faster than one read of its bytes.
    state.counters["of bound"] = rate * readSeconds;
}

void prefill(benchmark::State& state, const std::string& shape) {
    GemmaLanguageModelBackend backend({.threads = std::size_t(state.range(1))});
    const auto model = backend.load(modelFolder(shape));
    const auto prompt = tokens(std::size_t(state.range(0)));
    model->startSession({.maxSize = 64})->forward(tokens(8));  // the weights into the page cache
    double seconds = 0;
    for (auto _ : state) {
        const auto session = model->startSession({.maxSize = int(prompt.size()) + 64});
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(session->forward(prompt));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["tok/s"] = double(prompt.size()) * double(state.iterations()) / seconds;
    // Resident memory after the prompt: the mapped weights the pass touched
    // (file pages) and everything else the process holds (caches, scratch).
    state.counters["file GB"] = statusBytes("RssFile") / 1e9;
    state.counters["anon GB"] = statusBytes("RssAnon") / 1e9;
}

BENCHMARK_CAPTURE(streaming, E2B, std::string("e2b"))->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(decode, E2B, std::string("e2b"))->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK_CAPTURE(prefill, E2B, std::string("e2b"))
    ->Args({512, 8})->Args({4096, 8})->Args({512, 2})->Args({4096, 2})->Args({64, 1})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(streaming, E4B, std::string("e4b"))->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(decode, E4B, std::string("e4b"))->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(prefill, E4B, std::string("e4b"))
    ->Args({512, 8})->Args({4096, 8})->Args({512, 2})->Args({4096, 2})->Args({64, 1})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
