/*
 * Checks the product of float rows with binary16 weights, and the expansion of those weights back
 * to floats. For each shape it draws random bits, builds the weights from them, and runs the
 * product per available kernel, once without a pool and once over one. The expected values come
 * from the original bits and not from the built weights, so a mistake in their layout shows up as
 * a wrong result.
 */
#include "math/half_gemm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "math/half.h"
#include "math/thread_pool.h"

namespace tovira::math {
namespace {

// Every kernel this processor has against the product's definition in
// doubles, Σ_k a[t][k] · w[r][k] (+ bias[r]), the weights decoded from
// their bits here: tiles cut short in tokens and rows, depths short of a
// block and over several, no depth at all, and rows of c longer than the
// product's, whose tail must stay untouched.
TEST(HalfGemm, EveryKernelMatchesTheDefinitionInDoubles) {
    struct Case {
        const char* name;
        std::size_t tokens, rows, columns;
        bool bias;
    };
    const Case cases[] = {
        {"one token, one row", 1, 1, 3, false},
        {"tiles cut short, a depth over two blocks", 17, 70, 600, true},
        {"a speech layer's tokens over whole tiles", 188, 128, 256, false},
        {"rows of one panel, many tokens", 50, 9, 40, true},
        {"no depth, only the bias", 5, 20, 0, true},
    };
    const HalfKernel kernels[] = {HalfKernel::portable, HalfKernel::avx2, HalfKernel::avx512};
    ThreadPool pool(3);
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    // Biased exponents 8 to 18 give magnitudes from 2^-7 to just under 16, so no zeros,
    // subnormals, infinities or NaNs are drawn.
    std::uniform_int_distribution<int> exponent(8, 18), mantissa(0, 1023), sign(0, 1);
    for (const auto& c : cases) {
        std::vector<std::uint16_t> halves(c.rows * c.columns);
        // Sign in bit 15, exponent in bits 10 to 14, mantissa below. Sign 1, exponent 15 and
        // mantissa 512 make 0xBE00, which is -1.5.
        for (auto& h : halves) h = std::uint16_t(sign(random) << 15 | exponent(random) << 10 | mantissa(random));
        const auto weight = [&](std::size_t r, std::size_t k) { return double(fp16ToFloat(halves[r * c.columns + k])); };
        const HalfWeights w(halves, c.rows, c.columns);
        // One more float per token than the product needs, filled with random numbers too, so a
        // kernel that steps by the columns instead of the stride reads wrong values from the
        // second token on.
        std::vector<float> a(c.tokens * (c.columns + 1)), bias(c.rows);
        for (auto& v : a) v = normal(random);
        for (auto& v : bias) v = normal(random);
        const std::size_t aStride = c.columns + 1, cStride = c.rows + 5;
        for (const HalfKernel kernel : kernels) {
            if (!halfKernelAvailable(kernel)) continue;
            // The cast gives both list elements one type; a bare nullptr beside &pool would not
            // compile.
            for (ThreadPool* threads : {static_cast<ThreadPool*>(nullptr), &pool}) {
                SCOPED_TRACE(std::string(c.name) + ", kernel " + std::to_string(int(kernel)) + (threads ? ", three threads" : ", no pool"));
                // NaN marks the five floats past each row as untouched, and it also makes the
                // comparison fail wherever a result was not written or was added onto the old
                // contents.
                std::vector<float> out(c.tokens * cStride, std::nanf(""));
                // Over the pool the results go through a relu as they are put.
                const Activation activation = threads ? Activation::relu : Activation::none;
                halfGemm(w, a.data(), c.tokens, aStride, out.data(), cStride, c.bias ? bias.data() : nullptr, threads, kernel,
                         activation);
                for (std::size_t t = 0; t < c.tokens; ++t)
                    for (std::size_t r = 0; r < cStride; ++r) {
                        const float got = out[t * cStride + r];
                        if (r >= c.rows) {
                            ASSERT_TRUE(std::isnan(got)) << "written past the rows at " << t << ", " << r;
                            continue;
                        }
                        // The magnitude sums the absolute terms, because rounding grows with them
                        // and not with a result that may cancel. Terms 8 and -8 sum to 0 but have
                        // magnitude 16, which allows an error of about 1.6e-4.
                        double sum = c.bias ? bias[r] : 0.0, magnitude = std::abs(sum);
                        for (std::size_t k = 0; k < c.columns; ++k) {
                            sum += double(a[t * aStride + k]) * weight(r, k);
                            magnitude += std::abs(double(a[t * aStride + k]) * weight(r, k));
                        }
                        // Applied after the bias and all products, so with no columns the expected
                        // result is the bias itself, or 0 where it is negative.
                        if (activation == Activation::relu) sum = std::max(sum, 0.0);
                        ASSERT_NEAR(got, sum, 1e-5 * magnitude + 1e-6) << "token " << t << ", row " << r;
                    }
            }
        }
        std::vector<float> rows(c.rows * c.columns);
        w.expandRows(0, c.rows, rows.data());
        // Compared for equality, since a float holds each finite binary16 value exactly.
        for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], fp16ToFloat(halves[i])) << c.name << ", expanded at " << i;
    }
}

}  // namespace
}  // namespace tovira::math
