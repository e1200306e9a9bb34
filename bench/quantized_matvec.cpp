// The 4-bit matrix–vector kernels on one thread, on a matrix that stays in
// the processor's caches (what the kernel itself costs, without the memory),
// and over the pool on matrices that do not (what a decoded token sees).
// The CPU column of the one-thread cases is the judge on a busy machine.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "math/half.h"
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

BENCHMARK_CAPTURE(kernel, portable, MatVecKernel::portable);
BENCHMARK_CAPTURE(kernel, avx2, MatVecKernel::avx2);
BENCHMARK_CAPTURE(kernel, avx512, MatVecKernel::avx512);
BENCHMARK_CAPTURE(kernel, avx512Vnni, MatVecKernel::avx512Vnni);
BENCHMARK(streamed)->Arg(1)->Arg(2)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
