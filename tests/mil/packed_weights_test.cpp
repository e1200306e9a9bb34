#include "mil/packed_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/thread_pool.h"

namespace tovira::mil {
namespace {

// A constant of `rows` × `columns` codes with random scales, offsets or
// palettes, and the floats it stands for, worked out here element by
// element from the definition.
struct Constant {
    PackedWeights weights;
    std::vector<double> dense;
};

Constant shaped(PackedWeights::Kind kind, std::size_t rows, std::size_t columns) {
    Constant c;
    c.weights.kind = kind;
    c.weights.rows = rows;
    c.weights.columns = columns;
    return c;
}

Constant affine(std::size_t rows, std::size_t columns, std::size_t groupSize, bool signedCodes, std::mt19937& random,
                bool wholeOffsets = false) {
    Constant c = shaped(PackedWeights::Kind::affine, rows, columns);
    auto& w = c.weights;
    w.signedCodes = signedCodes;
    w.groupSize = groupSize;
    std::uniform_int_distribution<int> byte(0, 255);
    std::normal_distribution<float> normal;
    for (std::size_t i = 0; i < rows * columns; ++i) w.codes.push_back(std::uint8_t(byte(random)));
    for (std::size_t g = 0; g < rows * columns / groupSize; ++g) {
        w.scales.push_back(0.01f * normal(random));
        w.offsets.push_back(float(byte(random) - 128) / (wholeOffsets ? 1 : 4));
    }
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < columns; ++k) {
            const std::uint8_t code = w.codes[r * columns + k];
            const double q = signedCodes ? double(std::int8_t(code)) : double(code);
            const std::size_t g = r * (columns / groupSize) + k / groupSize;
            c.dense.push_back(double(w.scales[g]) * (q - double(w.offsets[g])));
        }
    return c;
}

Constant palette(std::size_t rows, std::size_t columns, std::size_t entries, std::size_t rowsPerPalette, std::mt19937& random) {
    Constant c = shaped(PackedWeights::Kind::palette, rows, columns);
    auto& w = c.weights;
    w.entries = entries;
    w.rowsPerPalette = rowsPerPalette;
    std::uniform_int_distribution<std::size_t> entry(0, entries - 1);
    std::normal_distribution<float> normal;
    for (std::size_t i = 0; i < (rows + rowsPerPalette - 1) / rowsPerPalette * entries; ++i) w.palettes.push_back(normal(random));
    for (std::size_t i = 0; i < rows * columns; ++i) w.codes.push_back(std::uint8_t(entry(random)));
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < columns; ++k)
            c.dense.push_back(w.palettes[(r / rowsPerPalette) * entries + w.codes[r * columns + k]]);
    return c;
}

Constant half(std::size_t rows, std::size_t columns, std::mt19937& random) {
    Constant c = shaped(PackedWeights::Kind::half, rows, columns);
    std::uniform_int_distribution<int> exponent(5, 20), mantissa(0, 1023), sign(0, 1);
    for (std::size_t i = 0; i < rows * columns; ++i) {
        const int e = exponent(random), m = mantissa(random), s = sign(random);
        c.weights.halves.push_back(std::uint16_t(s << 15 | e << 10 | m));
        c.dense.push_back((s ? -1.0 : 1.0) * std::ldexp(1.0 + m / 1024.0, e - 15));
    }
    return c;
}

// Every kind of constant expanded and multiplied both ways (a linear layer's
// a·Wᵀ onto a bias, a convolution's W·b over a range of its rows), on one
// thread and over a pool, against double-precision sums of the definition:
// groups the wide expansion takes 16 at a time and one it cannot, palettes
// with a tail of codes, and row counts that leave blocks and tiles short.
// Then again with the products' layouts readied: the same weights
// expanded (from the integer or the panel layout, where that holds them),
// the affine codes that have an integer form multiplied in integers,
// within what rounding the activations to 127 steps a block allows, and
// 16-bit floats through the panels' kernel.
TEST(PackedWeights, ExpandAndMultiplyAsTheirDefinitionSays) {
    std::mt19937 random(9);
    struct Case {
        const char* name;
        Constant constant;
        bool integerForm = false;
    };
    std::vector<Case> cases;
    cases.push_back({"signed codes, groups of 32", affine(45, 96, 32, true, random), true});
    cases.push_back({"unsigned codes, one group a row", affine(19, 80, 80, false, random)});
    cases.push_back({"unsigned codes with whole offsets", affine(21, 256, 256, false, random, true), true});
    cases.push_back({"groups of 24", affine(70, 72, 24, true, random), true});
    cases.push_back({"a palette of 256 entries, 3 rows each, 37 columns", palette(31, 37, 256, 3, random)});
    cases.push_back({"a palette of 16 entries a row", palette(300, 64, 16, 1, random)});
    cases.push_back({"16-bit floats, 40 columns", half(33, 40, random)});
    math::ThreadPool pool(3);
    std::normal_distribution<float> normal;
    for (const auto& [c, integers] : [&] {
             std::vector<std::pair<Case, bool>> runs;
             for (const auto& c : cases) runs.push_back({c, false});
             for (auto c : cases) {
                 c.constant.weights.prepareProducts();
                 runs.push_back({c, true});
             }
             return runs;
         }()) {
        SCOPED_TRACE(std::string(c.name) + (integers ? ", integer products" : ", float products"));
        const auto& w = c.constant.weights;
        const bool rounded = integers && w.int8() != nullptr;
        if (integers) EXPECT_EQ(rounded, c.integerForm);
        std::vector<float> expanded(w.rows * w.columns);
        w.expandRows(0, w.rows, expanded.data());
        for (std::size_t i = 0; i < expanded.size(); ++i) ASSERT_NEAR(expanded[i], c.constant.dense[i], 1e-6 * (1 + std::abs(c.constant.dense[i]))) << i;

        // A window's frames fewer than the rows and, for the products that
        // share out frames instead of rows, many more; rows from within
        // and all of them (a convolution of one group).
        for (const std::size_t frames : {std::size_t(29), std::size_t(150)})
        for (const bool allRows : {false, true})
        for (math::ThreadPool* threads : {static_cast<math::ThreadPool*>(nullptr), &pool}) {
            SCOPED_TRACE(std::to_string(frames) + " frames" + (allRows ? ", all rows" : "") + (threads ? ", over the pool" : ", on one thread"));
            std::vector<float> a(frames * w.columns), b(w.columns * frames), bias(w.rows);
            for (auto& v : a) v = normal(random);
            for (auto& v : b) v = normal(random);
            for (auto& v : bias) v = normal(random);
            const std::size_t firstRow = allRows ? 0 : w.rows / 5, rowCount = allRows ? w.rows : w.rows - firstRow - 1;
            std::vector<float> linear(frames * w.rows, std::nanf(""));
            multiplyByPackedTransposed(threads, frames, a.data(), w, linear.data(), bias.data(), integers);
            std::vector<float> convolution(rowCount * frames, std::nanf(""));
            multiplyPackedBy(threads, w, firstRow, rowCount, frames, b.data(), convolution.data(), integers);
            // Half a step of each block's rounding times the weights it
            // meets, when the activations were rounded.
            const std::size_t block = rounded ? w.int8()->blockColumns() : w.columns;
            const auto allowed = [&](std::size_t row, auto&& activation, double sum) {
                double bound = 1e-4 * (1 + std::abs(sum));
                for (std::size_t k0 = 0; rounded && k0 < w.columns; k0 += block) {
                    double largest = 0, weights = 0;
                    for (std::size_t k = k0; k < k0 + block; ++k) {
                        largest = std::max(largest, std::abs(double(activation(k))));
                        weights += std::abs(c.constant.dense[row * w.columns + k]);
                    }
                    bound += largest / 63 / 2 * weights;
                }
                return bound;
            };
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t r = 0; r < w.rows; ++r) {
                    double sum = bias[r];
                    for (std::size_t k = 0; k < w.columns; ++k) sum += double(a[f * w.columns + k]) * c.constant.dense[r * w.columns + k];
                    const auto activation = [&](std::size_t k) { return a[f * w.columns + k]; };
                    ASSERT_NEAR(linear[f * w.rows + r], sum, allowed(r, activation, sum)) << "linear " << f << ", " << r;
                }
            for (std::size_t r = 0; r < rowCount; ++r)
                for (std::size_t f = 0; f < frames; ++f) {
                    double sum = 0;
                    for (std::size_t k = 0; k < w.columns; ++k)
                        sum += c.constant.dense[(firstRow + r) * w.columns + k] * double(b[k * frames + f]);
                    const auto activation = [&](std::size_t k) { return b[k * frames + f]; };
                    ASSERT_NEAR(convolution[r * frames + f], sum, allowed(firstRow + r, activation, sum))
                        << "convolution " << r << ", " << f;
                }
        }
    }
}

}  // namespace
}  // namespace tovira::mil
