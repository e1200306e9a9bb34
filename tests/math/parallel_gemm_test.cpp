/*
 * Multiplies random matrices through parallelGemm on a pool of four and compares each output
 * element with a triple loop in doubles, while a copy of the output taken before the call supplies
 * both the beta term and the padding values that must survive.
 */
#include "math/parallel_gemm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/gemm.h"
#include "math/thread_pool.h"

namespace tovira::math {
namespace {

// The split product against a plain double-precision sum, on sub-matrices
// of larger ones (row strides past the width), with blocks that do not
// divide the split side, along either side, and onto a c it adds to.
TEST(ParallelGemm, EveryBlockLandsWhereTheWholeProductPutsIt) {
    struct Case {
        const char* name;
        std::size_t m, n, k;
        bool bTransposed;
        float beta;
    };
    const Case cases[] = {
        {"many columns, weights as rows (a linear layer)", 37, 1001, 96, true, 0.0f},
        {"many columns, b as written (an unfolded convolution)", 21, 1203, 99, false, 0.0f},
        {"many rows, few columns", 1111, 19, 130, true, 0.0f},
        {"adding onto c (a bias laid in first)", 45, 777, 80, true, 1.0f},
        {"too small to split", 3, 5, 7, false, 0.0f},
    };
    setGemmThreads(1);
    ThreadPool pool(4);
    // One seeded generator feeds the cases in turn, so inserting or reshaping a case changes the
    // data of those after it.
    std::mt19937 random(3);
    std::normal_distribution<float> normal;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Strides count floats from row to row; the first case gets lda 99, ldb 101 and ldc 1003,
        // so confusing a stride with a width misplaces values.
        const std::size_t lda = c.k + 3, ldb = (c.bTransposed ? c.k : c.n) + 5, ldc = c.n + 2;
        const std::size_t bRows = c.bTransposed ? c.n : c.k;
        std::vector<float> a(c.m * lda), b(bRows * ldb), out(c.m * ldc);
        for (auto& v : a) v = normal(random);
        for (auto& v : b) v = normal(random);
        // With beta 0 these random values must vanish from the result; with beta 1 they are the
        // addend.
        for (auto& v : out) v = normal(random);
        const std::vector<float> before = out;
        parallelGemm(pool, c.m, c.n, c.k, a.data(), lda, b.data(), ldb, out.data(), ldc, c.bTransposed, c.beta);
        for (std::size_t i = 0; i < c.m; ++i)
            for (std::size_t j = 0; j < ldc; ++j) {
                if (j >= c.n) {
                    ASSERT_EQ(out[i * ldc + j], before[i * ldc + j]) << "outside the product at " << i << ", " << j;
                    continue;
                }
                double sum = c.beta * double(before[i * ldc + j]);
                // Transposed, row j of b holds the weights of output column j.
                for (std::size_t p = 0; p < c.k; ++p)
                    sum += double(a[i * lda + p]) * double(c.bTransposed ? b[j * ldb + p] : b[p * ldb + j]);
                // The bound stays at least 1e-3 where terms cancel, and grows to 0.021 for a sum
                // of 20.
                ASSERT_NEAR(out[i * ldc + j], sum, 1e-3 * (1 + std::abs(sum))) << i << ", " << j;
            }
    }
}

}  // namespace
}  // namespace tovira::math
