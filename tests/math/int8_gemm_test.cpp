#include "math/int8_gemm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "math/thread_pool.h"

namespace tovira::math {
namespace {

// Every kernel this processor has against the product's definition in
// doubles, Σ_k a(t, k) · scale · (code − offset), on shapes that cut its
// tiles short in tokens and rows, with groups shorter and longer than a
// block, offsets, codes at both ends of their range, a convolution's
// column layout, ranges of rows that start and end inside a panel of
// sixteen, sums added onto c and a bias added to each row.
//
// Twice for each shape: with activations that are whole multiples of 1/8
// with 63/8 in every block, which the kernels round without loss, so that
// they must agree with the definition to float precision (any value in a
// wrong place shows); and with normal ones, where they may differ by what
// rounding to the block's 127 steps allows, half a step times the
// magnitudes of the weights it meets.
TEST(Int8Gemm, EveryKernelMatchesTheDefinitionInDoubles) {
    struct Case {
        const char* name;
        std::size_t tokens, rows, columns, groupSize;
        bool offsets, columnLayout, accumulate;
        // The product's rows: [rowBegin, rows − rowsLeft).
        std::size_t rowBegin = 0, rowsLeft = 0;
        bool bias = false;
    };
    const Case cases[] = {
        {"one token, one row, a block of four", 1, 1, 4, 4, false, false, false},
        {"a linear layer cut short of its tiles", 17, 13, 1024, 1024, false, false, false},
        {"groups of 32 with offsets", 5, 7, 96, 32, true, false, false},
        {"groups of two blocks with offsets, many tiles and a few tokens", 70, 150, 1024, 512, true, false, true},
        {"a convolution's unfolded columns", 188, 24, 2304, 2304, true, true, false},
        {"onto sums, with a bias", 9, 30, 256, 64, false, false, true, 0, 0, true},
        {"a range of rows from a panel's middle to another's, with a bias", 13, 90, 64, 64, true, false, false, 21, 30, true},
        {"a convolution's group of rows inside one panel, with a bias", 20, 48, 128, 128, false, true, true, 37, 3, true},
        {"a range of whole panels", 7, 80, 32, 32, false, false, false, 32, 16},
    };
    const Int8Kernel kernels[] = {Int8Kernel::portable, Int8Kernel::avx2, Int8Kernel::avx512Vnni};
    ThreadPool pool(3);
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    std::uniform_int_distribution<int> byte(-128, 127), step(-63, 63);
    for (const auto& c : cases) {
        std::vector<std::int8_t> codes(c.rows * c.columns);
        for (auto& code : codes) code = std::int8_t(byte(random));
        codes[0] = -128;
        codes.back() = 127;
        const std::size_t groups = c.columns / c.groupSize;
        std::vector<float> scales(c.rows * groups), offsets(c.rows * groups, 0.0f);
        for (auto& s : scales) s = 0.01f * (1.0f + std::abs(normal(random)));
        if (c.offsets)
            for (auto& o : offsets) o = float(step(random) % 4);
        ASSERT_TRUE(Int8Weights::supports(c.columns, c.groupSize)) << c.name;
        const Int8Weights matrix(std::vector<std::uint8_t>(codes.begin(), codes.end()), scales.data(), offsets.data(), c.rows,
                                 c.columns, c.groupSize);
        const std::size_t block = matrix.blockColumns(), rows = c.rows - c.rowBegin - c.rowsLeft;
        std::vector<float> bias(rows);
        for (auto& b : bias) b = normal(random);
        const auto weight = [&](std::size_t r, std::size_t k) {
            const std::size_t g = r * groups + k / c.groupSize;
            return double(scales[g]) * (double(codes[r * c.columns + k]) - double(offsets[g]));
        };
        for (const bool exact : {true, false}) {
            // a(t, k), laid out as the case says.
            std::vector<float> values(c.tokens * c.columns);
            const auto at = [&](std::size_t t, std::size_t k) -> float& {
                return c.columnLayout ? values[k * c.tokens + t] : values[t * c.columns + k];
            };
            for (std::size_t t = 0; t < c.tokens; ++t)
                for (std::size_t k = 0; k < c.columns; ++k) {
                    at(t, k) = exact ? float(step(random)) / 8 : normal(random);
                    if (exact && k % block == t % block) at(t, k) = (t + k) % 2 ? 63.0f / 8 : -63.0f / 8;
                }
            const Int8Activations a{values.data(), c.tokens, c.columnLayout ? 1 : c.columns, c.columnLayout ? c.tokens : 1};
            // c laid out with room on every line that must stay untouched.
            const std::size_t tokenStride = c.columnLayout ? 1 : rows + 3, rowStride = c.columnLayout ? c.tokens + 2 : 1;
            const std::size_t size = c.columnLayout ? rows * rowStride : c.tokens * tokenStride;
            std::vector<float> start(size);
            for (auto& v : start) v = c.accumulate ? normal(random) : std::nanf("");
            for (const Int8Kernel kernel : kernels) {
                if (!int8KernelAvailable(kernel)) continue;
                for (ThreadPool* threads : {static_cast<ThreadPool*>(nullptr), &pool}) {
                    SCOPED_TRACE(std::string(c.name) + (exact ? ", exact activations" : ", normal activations") + ", kernel " +
                                 std::to_string(int(kernel)) + (threads ? ", three threads" : ", no pool"));
                    std::vector<float> out = start;
                    // Over the pool the sums go through a relu as they are put
                    // (a product whose next step is one).
                    const Activation activation = threads ? Activation::relu : Activation::none;
                    int8Gemm(matrix, c.rowBegin, rows, a,
                             {out.data(), tokenStride, rowStride, c.accumulate, c.bias ? bias.data() : nullptr, activation}, threads,
                             kernel);
                    std::vector<bool> inside(size, false);
                    for (std::size_t t = 0; t < c.tokens; ++t)
                        for (std::size_t row = 0; row < rows; ++row) {
                            const std::size_t i = t * tokenStride + row * rowStride, r = c.rowBegin + row;
                            inside[i] = true;
                            double sum = (c.accumulate ? double(start[i]) : 0.0) + (c.bias ? double(bias[row]) : 0.0);
                            double magnitude = 0.0, allowed = 0.0;
                            for (std::size_t b0 = 0; b0 < c.columns; b0 += block) {
                                double largest = 0.0, weights = 0.0;
                                for (std::size_t k = b0; k < b0 + block; ++k) {
                                    const double w = weight(r, k), x = at(t, k);
                                    sum += w * x;
                                    magnitude += std::abs(w * x);
                                    largest = std::max(largest, std::abs(x));
                                    weights += std::abs(w);
                                }
                                allowed += exact ? 0.0 : largest / 63 / 2 * weights * 1.001;
                            }
                            allowed += 1e-5 * (magnitude + std::abs(sum)) + 1e-6;
                            if (activation == Activation::relu) sum = std::max(sum, 0.0);
                            ASSERT_NEAR(out[i], sum, allowed) << "token " << t << ", row " << row;
                        }
                    for (std::size_t i = 0; i < size; ++i) {
                        if (!inside[i])
                            ASSERT_TRUE(std::isnan(start[i]) ? std::isnan(out[i]) : out[i] == start[i]) << "written at " << i;
                    }
                }
            }
        }
    }
}

// Shapes the kernels do not take, which the products leave to floats.
TEST(Int8Gemm, RefusesBlocksItCannotCut) {
    const auto supported = [](std::size_t columns, std::size_t groupSize) { return Int8Weights::supports(columns, groupSize); };
    EXPECT_TRUE(supported(4096, 4096));
    EXPECT_TRUE(supported(1024, 64));
    EXPECT_FALSE(supported(18, 18)) << "a block of a length not divisible by four";
    EXPECT_FALSE(supported(768, 384)) << "groups longer than a block but not whole blocks";
    EXPECT_FALSE(supported(100, 30)) << "groups that do not divide the row";
    EXPECT_FALSE(supported(0, 0));
}

}  // namespace
}  // namespace tovira::math
