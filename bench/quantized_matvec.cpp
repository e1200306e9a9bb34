// The 4-bit matrix–vector kernels on one thread, on a matrix that stays in
// the processor's caches (what the kernel itself costs, without the memory),
// and over the pool on matrices that do not (what a decoded token sees).
// The CPU column of the one-thread cases is the judge on a busy machine.
//
// What the figures are to be compared with:
// - kernel/*: the instructions' own rate on one core: two 8-bit digits of
//   the input against the nibbles cost about five cycles a 32-byte block
//   with AVX2 on a Zen 3 core (20 GB/s at 3.2 GHz), so the kernel is
//   memory-bound only where a core's share of the bandwidth is below that.
// - streamed/*: bench_gemma's streaming read on as many threads (the bound
//   of a decoded token).
// - chunk/integers against chunk/floats: the integer product of a chunk of
//   tokens against the floats it replaces (the weights expanded and
//   multiplied by OpenBLAS, which runs near the core's FMA peak); the
//   integers' limit is the 16-bit dot products' rate, with AVX2 alone
//   about 1.6 times the FMA's multiply-adds a cycle.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "math/gemm.h"
#include "math/half.h"
#include "math/quantized_gemm.h"
#include "math/quantized_matrix.h"
#include "math/thread_pool.h"

namespace {

using namespace tovira::math;

struct Matrix {
    std::vector<std::uint32_t> words;
    std::vector<std::uint16_t> scales, biases;
    QuantizedMatrix view;

    Matrix(std::size_t rows, std::size_t columns) {
        std::mt19937 random(3);
        words.resize(rows * columns / 8);
        scales.resize(rows * columns / 64);
        biases.resize(scales.size());
        for (auto& w : words) w = random();
        for (auto& s : scales) s = floatToBf16(float(random() % 1000) / 1e5f);
        for (auto& b : biases) b = floatToBf16(float(random() % 1000) / 1e4f - 0.05f);
        view = {words.data(), scales.data(), biases.data(), rows, columns, 4, 64};
    }
    std::size_t bytes() const { return words.size() * 4 + scales.size() * 4; }
};

void kernel(benchmark::State& state, MatVecKernel which) {
    // A kernel the processor lacks would end the whole run at its first
    // instruction.
    if (!matVecKernelAvailable(which)) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    const Matrix matrix(1024, 1536);
    std::vector<float> x(1536, 0.5f), y(1024);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(int(i % 17) - 8) * 0.1f;
    ThreadPool pool(1);
    for (auto _ : state) {
        quantizedMatVec(matrix.view, x.data(), y.data(), pool, which);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * matrix.bytes()));
}

void streamed(benchmark::State& state) {
    // 24 matrices of 12288 × 1536, 240 MB: far beyond the caches.
    std::vector<Matrix> matrices;
    for (int i = 0; i < 24; ++i) matrices.emplace_back(12288, 1536);
    std::vector<float> x(1536, 0.25f), y(12288);
    ThreadPool pool(std::size_t(state.range(0)));
    for (auto _ : state) {
        for (const auto& matrix : matrices) quantizedMatVec(matrix.view, x.data(), y.data(), pool);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * matrices.size() * matrices.front().bytes()));
}

// A chunk of tokens against a 2048 × 1536 matrix on one thread: in
// integers, and as floats expanded once and multiplied by OpenBLAS.
void chunk(benchmark::State& state, bool integers) {
    const Matrix matrix(2048, 1536);
    const auto tokens = std::size_t(state.range(0));
    std::vector<float> a(tokens * 1536), c(tokens * 2048), expanded(2048 * 1536);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = float(int(i % 23) - 11) * 0.05f;
    ThreadPool pool(1);
    setGemmThreads(1);
    for (auto _ : state) {
        if (integers) {
            quantizedGemm(matrix.view, a.data(), tokens, c.data(), pool);
        } else {
            dequantize(matrix.view, expanded.data(), pool);
            gemm(tokens, 2048, 1536, a.data(), expanded.data(), c.data(), true);
        }
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["GFLOPS"] = benchmark::Counter(double(state.iterations()) * 2.0 * tokens * 2048 * 1536 / 1e9,
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(chunk, integers, true)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(chunk, floats, false)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, portable, MatVecKernel::portable);
BENCHMARK_CAPTURE(kernel, avx2, MatVecKernel::avx2);
BENCHMARK_CAPTURE(kernel, avx512, MatVecKernel::avx512);
BENCHMARK_CAPTURE(kernel, avx512Vnni, MatVecKernel::avx512Vnni);
BENCHMARK(streamed)->Arg(1)->Arg(2)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
