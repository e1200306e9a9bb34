#include "math/broadcast_gemm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace tovira::math {
namespace {

// The wide kernel against a plain double-precision sum: tiles cut short in
// rows and in columns, a depth over several of its slices and one short of
// a slice, operands inside larger matrices, and a c it adds to, scales or
// (with beta 0) never reads, so that garbage left there cannot leak in.
TEST(BroadcastGemm, MatchesAPlainSumOnEveryTileEdge) {
    if (!broadcastGemmAvailable()) GTEST_SKIP() << "this processor has no AVX-512";
    struct Case {
        const char* name;
        std::size_t m, n, k;
        float beta;
    };
    const Case cases[] = {
        {"whole tiles", 16, 96, 256, 0.0f},
        {"rows and columns cut short, depth over two slices", 13, 188, 513, 0.0f},
        {"one row, one column", 1, 1, 7, 0.0f},
        {"fewer columns than a vector", 9, 5, 300, 0.0f},
        {"adding onto c", 11, 50, 64, 1.0f},
        {"scaling c", 8, 17, 1000, 0.5f},
        {"no depth scales c", 3, 20, 0, 2.0f},
    };
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t lda = c.k + 3, ldb = c.n + 5, ldc = c.n + 2;
        std::vector<float> a(c.m * lda), b(c.k * ldb), out(c.m * ldc);
        for (auto& v : a) v = normal(random);
        for (auto& v : b) v = normal(random);
        for (auto& v : out) v = c.beta == 0.0f ? std::nanf("") : normal(random);
        const std::vector<float> before = out;
        broadcastGemm(c.m, c.n, c.k, a.data(), lda, b.data(), ldb, out.data(), ldc, c.beta);
        for (std::size_t i = 0; i < c.m; ++i)
            for (std::size_t j = 0; j < ldc; ++j) {
                const float got = out[i * ldc + j];
                if (j >= c.n) {
                    ASSERT_TRUE(std::isnan(before[i * ldc + j]) ? std::isnan(got) : got == before[i * ldc + j])
                        << "written outside the product at " << i << ", " << j;
                    continue;
                }
                double sum = c.beta == 0.0f ? 0.0 : c.beta * double(before[i * ldc + j]);
                for (std::size_t p = 0; p < c.k; ++p) sum += double(a[i * lda + p]) * double(b[p * ldb + j]);
                ASSERT_NEAR(got, sum, 1e-4 * (1 + std::abs(sum))) << i << ", " << j;
            }
    }
}

}  // namespace
}  // namespace tovira::math
