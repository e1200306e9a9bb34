#include "math/quantized_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "math/activations.h"
#include "math/cpu_features.h"
#include "math/half.h"
#include "math/quantized_gemm.h"
#include "math/thread_pool.h"

namespace tovira::math {
namespace {

TEST(HalfTest, DecodesBf16) {
    struct Case {
        std::uint16_t bits;
        float value;
    };
    for (const auto& test : std::vector<Case>{{0x3F80, 1.0f}, {0xC000, -2.0f}, {0x4120, 10.0f}, {0x3E80, 0.25f},
                                              {0x0000, 0.0f}, {0x4049, 3.140625f}, {0x0001, 9.18355e-41f}}) {
        EXPECT_FLOAT_EQ(bf16ToFloat(test.bits), test.value) << std::hex << test.bits;
    }
    EXPECT_TRUE(std::isinf(bf16ToFloat(0x7F80)));
    EXPECT_TRUE(std::isnan(bf16ToFloat(0x7FC0)));
}

// One row of 64 values, its words written out by hand.
QuantizedMatrix oneRow(const std::vector<std::uint32_t>& words, const std::vector<std::uint16_t>& scales,
                       const std::vector<std::uint16_t>& biases, int bits) {
    return {words.data(), scales.data(), biases.data(), 1, 64, bits, 64};
}

TEST(QuantizedMatrixTest, UnpacksTheLowestBitsFirst) {
    ThreadPool pool(1);
    // Word k holds elements 8k … 8k+7 (4-bit) or 4k … 4k+3 (8-bit), the
    // first in the lowest bits; w = scale · q + bias.
    std::vector<std::uint32_t> words4(8, 0);
    words4[0] = 0x76543210;
    words4[1] = 0xFEDCBA98;
    const std::vector<std::uint16_t> one{0x3F80}, half{0x3F00}, minusOne{0xBF80}, zero{0x0000};
    std::vector<float> row(64);
    dequantizeRows(oneRow(words4, one, zero, 4), 0, 1, row.data());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(row[std::size_t(i)], float(i)) << i;
    EXPECT_EQ(row[16], 0.0f);
    dequantizeRows(oneRow(words4, half, minusOne, 4), 0, 1, row.data());
    EXPECT_EQ(row[3], 0.5f);
    EXPECT_EQ(row[15], 6.5f);

    std::vector<std::uint32_t> words8(16, 0);
    words8[0] = 0x03020100;
    words8[1] = 0xFF00FE80;
    dequantizeRows(oneRow(words8, one, zero, 8), 0, 1, row.data());
    EXPECT_EQ((std::vector<float>(row.begin(), row.begin() + 8)), (std::vector<float>{0, 1, 2, 3, 128, 254, 0, 255}));
}

std::vector<MatVecKernel> kernelsOfThisProcessor() {
    std::vector<MatVecKernel> kernels;
    for (const auto kernel : {MatVecKernel::portable, MatVecKernel::avx2, MatVecKernel::avx512, MatVecKernel::avx512Vnni}) {
        if (matVecKernelAvailable(kernel)) kernels.push_back(kernel);
    }
    return kernels;
}

// A random 4-bit matrix with the buffers it points into.
struct RandomMatrix {
    std::vector<std::uint32_t> words;
    std::vector<std::uint16_t> scales, biases;
    QuantizedMatrix view;

    RandomMatrix(std::size_t rows, std::size_t columns, int groupSize, std::mt19937& random) {
        std::uniform_int_distribution<std::uint32_t> word;
        std::uniform_real_distribution<float> value(-1, 1);
        words.resize(rows * columns / 8);
        scales.resize(rows * columns / std::size_t(groupSize));
        biases.resize(scales.size());
        for (auto& w : words) w = word(random);
        for (auto& s : scales) s = floatToBf16(value(random) * 0.1f);
        for (auto& b : biases) b = floatToBf16(value(random));
        view = {words.data(), scales.data(), biases.data(), rows, columns, 4, groupSize};
    }
    double weight(std::size_t row, std::size_t i) const {
        const std::size_t at = row * view.columns + i;
        const double q = (words[at / 8] >> (4 * (at % 8))) & 15;
        const std::size_t g = at / std::size_t(view.groupSize);
        return bf16ToFloat(scales[g]) * q + bf16ToFloat(biases[g]);
    }
};

// Every kernel against the sum written from the format's definition, in
// double, over shapes with an odd and an even count of 64-element blocks.
// The portable kernel multiplies floats; the vector kernels round each
// input to within 1/256 of a step of its block's largest value over 127,
// which bounds their difference by that times the weights' sizes.
TEST(QuantizedMatrixTest, EveryMatVecKernelGivesTheDefinedProduct) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    ThreadPool pool(3);
    for (const auto [rows, columns, groupSize] : std::vector<std::tuple<std::size_t, std::size_t, int>>{
             {70, 64, 64}, {33, 192, 64}, {129, 256, 64}, {40, 256, 128}}) {
        const RandomMatrix matrix(rows, columns, groupSize, random);
        std::vector<float> x(columns);
        for (auto& v : x) v = value(random);
        std::vector<double> expected(rows, 0.0), bound(rows, 0.0);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t i = 0; i < columns; ++i) {
                expected[r] += matrix.weight(r, i) * x[i];
                double largest = 0;
                for (std::size_t j = i / 64 * 64; j < i / 64 * 64 + 64; ++j) largest = std::max(largest, double(std::abs(x[j])));
                bound[r] += std::abs(matrix.weight(r, i)) * largest / 127.0 / 256.0;
            }
        }
        for (const auto kernel : kernelsOfThisProcessor()) {
            std::vector<float> y(rows);
            quantizedMatVec(matrix.view, x.data(), y.data(), pool, kernel);
            for (std::size_t r = 0; r < rows; ++r) {
                const double allowed = (kernel == MatVecKernel::portable ? 0.0 : bound[r]) + 1e-4 * (1 + std::abs(expected[r]));
                EXPECT_NEAR(y[r], expected[r], allowed) << int(kernel) << " row " << r;
            }
        }
        std::vector<float> expanded(rows * columns);
        dequantize(matrix.view, expanded.data(), pool);
        std::vector<float> row(columns);
        dequantizeRows(matrix.view, rows - 1, rows, row.data());
        EXPECT_EQ(std::vector<float>(expanded.end() - std::ptrdiff_t(columns), expanded.end()), row);
    }
}

// Several products in one call, their rows shared out in runs that shrink
// towards the end of the call: every row of every product is written once,
// from its own input, whatever the number of threads and however the runs
// fall against the matrices' ends and the kernels' passes of four rows. A
// run lost, doubled or given another product's input shows as rows far off
// (or left at the NaN they start at).
TEST(QuantizedMatrixTest, SeveralProductsInOneCallEachGiveTheDefinedProduct) {
    struct Shape {
        std::size_t rows, columns;
        bool sharesFirstInput;
    };
    struct Case {
        const char* name;
        std::size_t threads;
        std::vector<Shape> shapes;
    };
    const std::vector<Case> cases{
        {"one wide product after two narrow ones sharing their input", 2, {{1001, 128, false}, {257, 128, true}, {999, 512, false}}},
        {"a long matrix ending in single rows", 3, {{2047, 64, false}}},
        {"small products beside a large one", 5, {{7, 192, false}, {3001, 192, true}, {33, 64, false}}},
        {"one thread", 1, {{130, 256, false}, {65, 256, true}}},
    };
    std::mt19937 random(31);
    std::uniform_real_distribution<float> value(-1, 1);
    for (const auto& test : cases) {
        ThreadPool pool(test.threads);
        std::vector<RandomMatrix> matrices;
        std::vector<std::vector<float>> inputs, outputs;
        for (const auto& shape : test.shapes) {
            matrices.emplace_back(shape.rows, shape.columns, 64, random);
            inputs.emplace_back(shape.columns);
            for (auto& v : inputs.back()) v = value(random);
            if (shape.sharesFirstInput) inputs.back() = inputs.front();
            outputs.emplace_back(shape.rows, std::nanf(""));
        }
        std::vector<MatVecProduct> products;
        for (std::size_t p = 0; p < matrices.size(); ++p) {
            const float* x = test.shapes[p].sharesFirstInput ? inputs.front().data() : inputs[p].data();
            products.push_back({&matrices[p].view, x, outputs[p].data()});
        }
        quantizedMatVecs(products, pool);
        for (std::size_t p = 0; p < matrices.size(); ++p) {
            for (std::size_t r = 0; r < test.shapes[p].rows; ++r) {
                double expected = 0, magnitude = 0;
                for (std::size_t i = 0; i < test.shapes[p].columns; ++i) {
                    expected += matrices[p].weight(r, i) * inputs[p][i];
                    magnitude += std::abs(matrices[p].weight(r, i) * inputs[p][i]);
                }
                ASSERT_NEAR(outputs[p][r], expected, 1e-4 * (1 + magnitude))
                    << test.name << ", product " << p << ", row " << r;
            }
        }
    }
}

// A decoded token's gated product: the values of the two products and the
// gelu after them, whatever the number of threads and however the runs of
// rows fall (a run lost or doubled leaves a NaN or a gelu taken twice);
// and two matrices of different shapes refused. Not bit for bit: a row
// summed in a pass of four adds its lanes in another order than one alone,
// and the gelu of a run's last few values is the scalar one.
TEST(QuantizedMatrixTest, GatedMatVecIsTheTwoProductsThenTheGelu) {
    struct Case {
        std::size_t threads, rows, columns;
    };
    std::mt19937 random(41);
    std::uniform_real_distribution<float> value(-1, 1);
    for (const auto [threads, rows, columns] : std::vector<Case>{{1, 70, 128}, {3, 1001, 192}, {8, 4099, 64}}) {
        ThreadPool pool(threads);
        const RandomMatrix gate(rows, columns, 64, random), up(rows, columns, 64, random);
        std::vector<float> x(columns);
        for (auto& v : x) v = value(random);
        std::vector<float> expected(rows), upProduct(rows), gated(rows, std::nanf(""));
        quantizedMatVecs(std::vector<MatVecProduct>{{&gate.view, x.data(), expected.data()}, {&up.view, x.data(), upProduct.data()}},
                         pool);
        geluTanhTimes(expected.data(), upProduct.data(), rows);
        quantizedGatedMatVec(gate.view, up.view, x.data(), gated.data(), pool);
        for (std::size_t r = 0; r < rows; ++r) {
            ASSERT_NEAR(gated[r], expected[r], 1e-5 * (1 + std::abs(expected[r]))) << threads << " threads, row " << r;
        }
    }
    const RandomMatrix wide(8, 128, 64, random), narrow(8, 64, 64, random);
    std::vector<float> x(128), y(8);
    ThreadPool pool(2);
    EXPECT_THROW(quantizedGatedMatVec(wide.view, narrow.view, x.data(), y.data(), pool), std::invalid_argument);
}

// The input rounding of the vector kernels written out as a plain loop: per
// block of 64, a step of the largest magnitude over 127, each value divided
// into a rounded number of steps and a remainder in 256ths of a step.
std::vector<double> roundedAsTheKernelsRound(const std::vector<float>& x) {
    std::vector<double> rounded(x.size());
    for (std::size_t begin = 0; begin < x.size(); begin += 64) {
        float largest = 0;
        for (std::size_t i = begin; i < begin + 64; ++i) largest = std::max(largest, std::abs(x[i]));
        const float step = largest > 0 ? largest / 127.0f : 1.0f;
        const float inverse = 1.0f / step;
        for (std::size_t i = begin; i < begin + 64; ++i) {
            const float steps = x[i] * inverse;
            const float whole = std::nearbyint(steps);
            const double part = std::clamp(double(std::nearbyint((steps - whole) * 256.0f)), -128.0, 127.0);
            rounded[i] = (double(whole) + part / 256.0) * double(step);
        }
    }
    return rounded;
}

// The vector kernels against that rounding, so closely that a misplaced
// element, block or scale shows: row counts that leave rows beside the
// kernels' passes of several rows, an odd block at a row's end, groups
// wider than a block, and inputs with extreme ranges within one block.
TEST(QuantizedMatrixTest, VectorKernelsMultiplyTheInputRoundedToTwoDigitsABlock) {
    struct Case {
        const char* name;
        std::size_t rows, columns;
        int groupSize;
        std::function<float(std::size_t, std::mt19937&)> input;
    };
    const auto uniform = [](std::size_t, std::mt19937& random) { return std::uniform_real_distribution<float>(-1, 1)(random); };
    const std::vector<Case> cases{
        {"one block, one row", 1, 64, 64, uniform},
        {"three blocks, five rows", 5, 192, 64, uniform},
        {"odd block count, seven rows", 7, 320, 64, uniform},
        {"groups of 128", 9, 384, 128, uniform},
        {"groups of 256", 6, 512, 256, uniform},
        {"one large value a block among small ones", 11, 256, 64,
         [](std::size_t i, std::mt19937& random) {
             return i % 64 == 17 ? -3e4f : std::uniform_real_distribution<float>(-1e-3f, 1e-3f)(random);
         }},
        {"a zero block beside tiny and huge ones", 13, 256, 64,
         [](std::size_t i, std::mt19937& random) {
             const float v = std::uniform_real_distribution<float>(-1, 1)(random);
             return i < 64 ? 0.0f : i < 128 ? v * 1e-30f : i < 192 ? v * 1e30f : v;
         }},
        {"values on exact steps and half steps", 4, 128, 64,
         [](std::size_t i, std::mt19937&) { return i % 64 == 0 ? 127.0f : float(int(i % 64) - 32) * 0.5f; }},
    };
    std::mt19937 random(23);
    ThreadPool pool(2);
    for (const auto& test : cases) {
        const RandomMatrix matrix(test.rows, test.columns, test.groupSize, random);
        std::vector<float> x(test.columns);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = test.input(i, random);
        const auto rounded = roundedAsTheKernelsRound(x);
        for (const auto kernel : kernelsOfThisProcessor()) {
            if (kernel == MatVecKernel::portable) continue;
            std::vector<float> y(test.rows);
            quantizedMatVec(matrix.view, x.data(), y.data(), pool, kernel);
            for (std::size_t r = 0; r < test.rows; ++r) {
                // Biases included: with the exact sums of the input under
                // the biases, every rounding error came in times the
                // nibble, not times the weight.
                double expected = 0, magnitude = 0;
                for (std::size_t i = 0; i < test.columns; ++i) {
                    const double term = matrix.weight(r, i) * rounded[i];
                    expected += term;
                    magnitude += std::abs(term);
                }
                EXPECT_NEAR(y[r], expected, 1e-6 * magnitude) << test.name << ", kernel " << int(kernel) << ", row " << r;
            }
        }
    }
}

}  // namespace
}  // namespace tovira::math

namespace tovira::math {
namespace {

// The chunk kernels this processor runs.
std::vector<GemmKernel> gemmKernelsOfThisProcessor() {
    const auto features = CpuFeatures::detect();
    std::vector<GemmKernel> kernels;
    if (features.avx2 && features.fma) kernels.push_back(GemmKernel::avx2);
    if (features.avx512) kernels.push_back(GemmKernel::avx512);
    if (features.avx512Vnni) kernels.push_back(GemmKernel::avx512Vnni);
    return kernels;
}

// A chunk's activations: one large value a row, as real activations have.
std::vector<float> chunkActivations(std::size_t tokens, std::size_t columns, std::mt19937& random) {
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> a(tokens * columns);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = i % 101 == 0 ? 40.0f : value(random);
    return a;
}

// The activations as the chunk products round them: per token and block of
// 64, to integers on a step of the block's largest magnitude over 32767.
std::vector<double> roundedAsTheChunkProductsRoundThem(const std::vector<float>& a) {
    std::vector<double> rounded(a.size());
    for (std::size_t begin = 0; begin < a.size(); begin += 64) {
        float largest = 0;
        for (std::size_t i = begin; i < begin + 64; ++i) largest = std::max(largest, std::abs(a[i]));
        const float step = largest / 32767.0f;
        const float inverse = 1.0f / step;
        for (std::size_t i = begin; i < begin + 64; ++i) rounded[i] = double(std::nearbyint(a[i] * inverse)) * step;
    }
    return rounded;
}

// Row r of the matrix times token t's rounded activations, and the sum of
// the products' magnitudes.
std::pair<double, double> rowTimesToken(const RandomMatrix& m, std::size_t r, const std::vector<double>& rounded,
                                        std::size_t t) {
    double sum = 0, magnitude = 0;
    for (std::size_t i = 0; i < m.view.columns; ++i) {
        const double product = m.weight(r, i) * rounded[t * m.view.columns + i];
        sum += product;
        magnitude += std::abs(product);
    }
    return {sum, magnitude};
}

// Token counts that fill no whole tile or several, row counts beside the
// kernels' blocks of rows, more rows than one task takes (panels side by
// side), and inputs wider than the slice of columns a thread widens at once.
const std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> chunkShapes = {
    {68, 1088, 37}, {8, 64, 1}, {256, 192, 33}, {20, 320, 13}, {136, 64, 7}, {24, 320, 130}, {516, 128, 70}};

// Every chunk kernel against the format's weights times the input rounded
// as the product rounds it, in double.
TEST(QuantizedGemmTest, MultipliesTheWeightsByTheInputRoundedTo16BitsABlock) {
    std::mt19937 random(11);
    ThreadPool pool(3);
    if (gemmKernelsOfThisProcessor().empty()) GTEST_SKIP() << "no AVX2 on this processor";
    for (const auto [rows, columns, tokens] : chunkShapes) {
        const RandomMatrix matrix(rows, columns, 64, random);
        const auto a = chunkActivations(tokens, columns, random);
        const auto rounded = roundedAsTheChunkProductsRoundThem(a);
        for (const auto kernel : gemmKernelsOfThisProcessor()) {
            // The wide kernels take whole tiles of four rows only.
            if (kernel != GemmKernel::avx2 && rows % 4) continue;
            std::vector<float> c(tokens * rows, -1.0f);
            quantizedGemm(matrix.view, a.data(), tokens, c.data(), pool, kernel);
            for (std::size_t t = 0; t < tokens; ++t) {
                for (std::size_t r = 0; r < rows; ++r) {
                    const auto [expected, magnitude] = rowTimesToken(matrix, r, rounded, t);
                    ASSERT_NEAR(c[t * rows + r], expected, 1e-6 * magnitude)
                        << "kernel " << int(kernel) << ", " << rows << " rows, token " << t << " row " << r;
                }
            }
        }
    }
}

// The gated product against gelu_tanh of the gate's product times the up
// product, each as above.
TEST(QuantizedGemmTest, GatedProductIsTheGatesGeluTimesTheUpProduct) {
    std::mt19937 random(12);
    ThreadPool pool(3);
    if (gemmKernelsOfThisProcessor().empty()) GTEST_SKIP() << "no AVX2 on this processor";
    for (const auto [rows, columns, tokens] : chunkShapes) {
        const RandomMatrix gate(rows, columns, 64, random), up(rows, columns, 64, random);
        const auto a = chunkActivations(tokens, columns, random);
        const auto rounded = roundedAsTheChunkProductsRoundThem(a);
        for (const auto kernel : gemmKernelsOfThisProcessor()) {
            if (kernel != GemmKernel::avx2 && rows % 4) continue;
            std::vector<float> c(tokens * rows, -1.0f);
            quantizedGatedGemm(gate.view, up.view, a.data(), tokens, c.data(), pool, kernel);
            for (std::size_t t = 0; t < tokens; ++t) {
                for (std::size_t r = 0; r < rows; ++r) {
                    const auto [g, gateMagnitude] = rowTimesToken(gate, r, rounded, t);
                    const auto [u, upMagnitude] = rowTimesToken(up, r, rounded, t);
                    const double gelu = 0.5 * g * (1 + std::tanh(std::sqrt(2 / M_PI) * (g + 0.044715 * g * g * g)));
                    // The gelu's slope is below 1.2, its own error a few
                    // units in the last place.
                    const double tolerance = 1.2e-6 * gateMagnitude * std::abs(u) + 1e-6 * upMagnitude * std::abs(gelu) +
                                             4e-6 * std::abs(gelu * u);
                    ASSERT_NEAR(c[t * rows + r], gelu * u, tolerance)
                        << "kernel " << int(kernel) << ", " << rows << " rows, token " << t << " row " << r;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tovira::math
