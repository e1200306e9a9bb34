// The speech encoder's integer products on one thread, at its
// feed-forward and attention shapes (188 frames against 4096 × 1024,
// 1024 × 4096 and 1024 × 1024 codes), each kernel against OpenBLAS's
// single-precision product of the same shape: the float path the integers
// replace. Compare the multiply-adds a second with the processor's limits,
// a core's byte products a cycle (with AVX2, 32: vpmaddubsw and vpmaddwd on
// two ports; with AVX-512 VNNI, 128) against its float ones (16 with AVX2's
// two FMA units, 32 with AVX-512's); on this project's AMD machine with
// AVX2 about 94 and 47 G a second. The CPU column is the judge on a busy
// machine.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "math/gemm.h"
#include "math/int8_gemm.h"

namespace {

using namespace tovira::math;

struct Shape {
    std::size_t tokens, rows, columns;
};

Shape shapeOf(const benchmark::State& state) {
    return {188, std::size_t(state.range(0)), std::size_t(state.range(1))};
}

void counters(benchmark::State& state, const Shape& s) {
    state.counters["GMAC_per_s"] = benchmark::Counter(double(state.iterations()) * double(s.tokens * s.rows * s.columns) / 1e9,
                                                      benchmark::Counter::kIsRate);
}

void Integer(benchmark::State& state, Int8Kernel kernel) {
    if (!int8KernelAvailable(kernel)) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    const Shape s = shapeOf(state);
    std::mt19937 random(3);
    std::normal_distribution<float> normal;
    std::vector<std::int8_t> codes(s.rows * s.columns);
    for (auto& c : codes) c = std::int8_t(random());
    std::vector<float> scales(s.rows, 0.01f), offsets(s.rows, 0.0f), a(s.tokens * s.columns), c(s.tokens * s.rows);
    for (auto& v : a) v = normal(random);
    const auto sums = int8BlockSums(codes.data(), s.rows, s.columns, s.columns);
    const Int8Matrix matrix{codes.data(), scales.data(), offsets.data(), sums.data(), s.rows, s.columns, s.columns};
    for (auto _ : state) {
        int8Gemm(matrix, {a.data(), s.tokens, s.columns, 1}, {c.data(), s.rows, 1, false}, nullptr, kernel);
        benchmark::DoNotOptimize(c.data());
    }
    counters(state, s);
}

void Float(benchmark::State& state) {
    setGemmThreads(1);
    const Shape s = shapeOf(state);
    std::vector<float> w(s.rows * s.columns, 0.01f), a(s.tokens * s.columns, 0.5f), c(s.tokens * s.rows);
    for (auto _ : state) {
        gemm(s.tokens, s.rows, s.columns, a.data(), w.data(), c.data(), true);
        benchmark::DoNotOptimize(c.data());
    }
    counters(state, s);
}

}  // namespace

BENCHMARK_CAPTURE(Integer, portable, Int8Kernel::portable)->Args({4096, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Integer, avx2, Int8Kernel::avx2)->Args({4096, 1024})->Args({1024, 4096})->Args({1024, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Integer, avx512Vnni, Int8Kernel::avx512Vnni)
    ->Args({4096, 1024})
    ->Args({1024, 4096})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Float)->Args({4096, 1024})->Args({1024, 4096})->Unit(benchmark::kMillisecond);
