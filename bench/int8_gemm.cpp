// The speech encoder's integer products at its feed-forward and attention
// shapes (188 frames against 4096 × 1024, 1024 × 4096 and 1024 × 1024
// codes): each kernel on one thread against OpenBLAS's single-precision
// product of the same shape (the float path the integers replace), and the
// chosen kernel over a pool of 2 and 8 threads. Compare the multiply-adds a
// second with the processor's limits, a core's byte products a cycle (with
// AVX2, 32: vpmaddubsw and vpmaddwd on two ports; with AVX-512 VNNI, 128)
// against its float ones (16 with AVX2's two FMA units, 32 with AVX-512's);
// on this project's AMD machine about 290 G a second a core with VNNI. The
// pooled figures against the one-thread figure times the threads say how
// much of the cores a split product keeps; those from memory, how much of
// it the codes' way from memory leaves. The CPU column is the judge on a
// busy machine.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <vector>

#include "math/gemm.h"
#include "math/int8_gemm.h"
#include "math/thread_pool.h"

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

// Random codes with one scale a row, as the encoder's layers have them, and
// activations of the encoder's frames.
struct Product {
    explicit Product(const Shape& s) : codes(s.rows * s.columns), scales(s.rows, 0.01f), offsets(s.rows, 0.0f),
                                       a(s.tokens * s.columns), c(s.tokens * s.rows) {
        std::mt19937 random(3);
        std::normal_distribution<float> normal;
        for (auto& code : codes) code = std::int8_t(random());
        for (auto& v : a) v = normal(random);
        matrix.emplace(std::vector<std::uint8_t>(codes.begin(), codes.end()), scales.data(), offsets.data(), s.rows, s.columns,
                       s.columns);
        activations = {a.data(), s.tokens, s.columns, 1};
        output = {c.data(), s.rows, 1, false};
    }
    std::vector<std::int8_t> codes;
    std::vector<float> scales, offsets, a, c;
    std::optional<Int8Weights> matrix;
    Int8Activations activations;
    Int8Output output;
};

void Integer(benchmark::State& state, Int8Kernel kernel) {
    if (!int8KernelAvailable(kernel)) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    const Shape s = shapeOf(state);
    Product p(s);
    for (auto _ : state) {
        int8Gemm(*p.matrix, 0, s.rows, p.activations, p.output, nullptr, kernel);
        benchmark::DoNotOptimize(p.c.data());
    }
    counters(state, s);
}

// The chosen kernel over a pool of `state.range(2)` threads, as the
// encoder runs it: the share of the cores' rate a product keeps when split.
void Threaded(benchmark::State& state) {
    const Shape s = shapeOf(state);
    ThreadPool pool(std::size_t(state.range(2)));
    Product p(s);
    for (auto _ : state) {
        int8Gemm(*p.matrix, 0, s.rows, p.activations, p.output, &pool);
        benchmark::DoNotOptimize(p.c.data());
    }
    counters(state, s);
}

// The same over matrices of 64 MB in all, one after another, as an
// encoder's layers meet its products: their codes come from memory, not
// from the last cache, where the figures above find them.
void ThreadedFromMemory(benchmark::State& state) {
    const Shape s = shapeOf(state);
    ThreadPool pool(std::size_t(state.range(2)));
    std::vector<Product> products;
    for (std::size_t bytes = 0; bytes < (std::size_t(64) << 20); bytes += s.rows * s.columns) products.emplace_back(s);
    std::size_t next = 0;
    for (auto _ : state) {
        Product& p = products[next++ % products.size()];
        int8Gemm(*p.matrix, 0, s.rows, p.activations, p.output, &pool);
        benchmark::DoNotOptimize(p.c.data());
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
BENCHMARK(Threaded)->Args({4096, 1024, 2})->Args({1024, 4096, 2})->Args({1024, 1024, 2})->Args({4096, 1024, 8})->Args({1024, 4096, 8})->Args({1024, 1024, 8})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThreadedFromMemory)->Args({4096, 1024, 1})->Args({4096, 1024, 2})->Args({4096, 1024, 8})->Args({1024, 1024, 8})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Float)->Args({4096, 1024})->Args({1024, 4096})->Unit(benchmark::kMillisecond);
