#include "math/half_matrix_product.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "math/thread_pool.h"

namespace tovira::math {
namespace {

// Random binary16 numbers with their values worked out from the bits here:
// normal ones of either sign over a wide range, some subnormal, some zero.
struct Halves {
    std::vector<std::uint16_t> bits;
    std::vector<double> values;
};

Halves randomHalves(std::size_t count, std::mt19937& random) {
    Halves halves;
    std::uniform_int_distribution<int> sign(0, 1), exponent(0, 20), mantissa(0, 1023);
    for (std::size_t i = 0; i < count; ++i) {
        const int s = sign(random), m = mantissa(random);
        // Exponents 10…20 (magnitudes about 1/32 to 64), and 0 now and then.
        int e = exponent(random);
        e = e < 2 ? 0 : e < 10 ? e + 8 : e;
        const double magnitude = e == 0 ? std::ldexp(double(m), -24) : std::ldexp(1.0 + m / 1024.0, e - 15);
        halves.bits.push_back(std::uint16_t((s << 15) | (e << 10) | m));
        halves.values.push_back(s ? -magnitude : magnitude);
    }
    return halves;
}

std::vector<HalfKernel> kernelsHere() {
    std::vector<HalfKernel> kernels{HalfKernel::portable};
    for (const HalfKernel kernel : {HalfKernel::avx2, HalfKernel::avx512})
        if (halfKernelAvailable(kernel)) kernels.push_back(kernel);
    return kernels;
}

const char* nameOf(HalfKernel kernel) {
    return kernel == HalfKernel::avx512 ? "AVX-512" : kernel == HalfKernel::avx2 ? "AVX2" : "plain";
}

// Every kernel against the product in doubles: tiles of rows cut short,
// rows that are not a whole number of vectors, one row of a and several
// (past the four a tile takes), over a pool and on the calling thread,
// written over a c of garbage or added to one.
TEST(HalfMatrixProduct, EveryKernelMatchesTheProductInDoubles) {
    struct Case {
        const char* name;
        std::size_t rows, columns, m;
        bool accumulate;
        std::size_t threads;
    };
    const Case cases[] = {
        {"one row of a, whole vectors", 16, 64, 1, false, 0},
        {"rows past the tiles, a short last vector", 13, 21, 1, false, 0},
        {"fewer columns than a vector", 9, 7, 3, false, 0},
        {"several rows of a past a tile's four", 11, 40, 6, false, 0},
        {"added onto c", 12, 33, 2, true, 0},
        {"split over a pool", 300, 300, 1, false, 3},
        {"split over a pool, several rows of a, added", 301, 257, 5, true, 3},
        {"no columns", 5, 0, 2, true, 0},
    };
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    for (const auto kernel : kernelsHere()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(kernel)) + ": " + c.name);
            const Halves w = randomHalves(c.rows * c.columns, random);
            std::vector<float> a(c.m * c.columns), out(c.m * c.rows);
            for (auto& v : a) v = normal(random);
            for (auto& v : out) v = c.accumulate ? normal(random) : std::nanf("");
            const std::vector<float> before = out;
            std::unique_ptr<ThreadPool> pool = c.threads ? std::make_unique<ThreadPool>(c.threads) : nullptr;
            halfMatrixProduct({w.bits.data(), c.rows, c.columns}, a.data(), c.m, out.data(), c.accumulate, pool.get(), kernel);
            for (std::size_t i = 0; i < c.m; ++i)
                for (std::size_t r = 0; r < c.rows; ++r) {
                    double sum = c.accumulate ? double(before[i * c.rows + r]) : 0.0, magnitude = std::abs(sum);
                    for (std::size_t k = 0; k < c.columns; ++k) {
                        const double product = double(a[i * c.columns + k]) * w.values[r * c.columns + k];
                        sum += product;
                        magnitude += std::abs(product);
                    }
                    // A sum of n float products in any order is within n + 1
                    // roundings of the magnitudes' sum.
                    ASSERT_NEAR(out[i * c.rows + r], sum, double(c.columns + 2) * 0x1p-24 * magnitude) << i << ", " << r;
                }
        }
    }
}

// A row of a gives the same floats alone and among others, on one thread
// and split over a pool: a decoding loop may multiply a frame by itself or
// with the frames after it, and must hear the same either way.
TEST(HalfMatrixProduct, ARowGivesTheSameFloatsAloneAndAmongOthers) {
    constexpr std::size_t rows = 203, columns = 1000, m = 7;
    std::mt19937 random(3);
    std::normal_distribution<float> normal;
    const Halves w = randomHalves(rows * columns, random);
    std::vector<float> a(m * columns);
    for (auto& v : a) v = normal(random);
    ThreadPool pool(3);
    for (const auto kernel : kernelsHere()) {
        SCOPED_TRACE(nameOf(kernel));
        std::vector<float> together(m * rows);
        halfMatrixProduct({w.bits.data(), rows, columns}, a.data(), m, together.data(), false, &pool, kernel);
        for (std::size_t i = 0; i < m; ++i) {
            std::vector<float> alone(rows);
            halfMatrixProduct({w.bits.data(), rows, columns}, a.data() + i * columns, 1, alone.data(), false, nullptr, kernel);
            ASSERT_EQ(std::memcmp(alone.data(), together.data() + i * rows, rows * sizeof(float)), 0) << "row " << i;
        }
    }
}

}  // namespace
}  // namespace tovira::math
