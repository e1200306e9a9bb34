/*
 * Checks that fusing a product with the activation after it leaves the results unchanged. One
 * program text holds linear products over 8-bit codes and two convolutions; some outputs go to an
 * activation alone, others are needed elsewhere too. The expected values are worked out once in
 * doubles, then the same text is loaded and run with and without a pool, in integers and in
 * floats, and each run is held against them. Only output values are compared, so a step left
 * unfused would still pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "math/thread_pool.h"
#include "mil/model.h"
#include "support/temp_dir.h"

namespace tovira::mil {
namespace {

double silu(double x) { return x / (1 + std::exp(-x)); }
double relu(double x) { return x > 0 ? x : 0; }

// Gives a bracketed list such as "[3, -7, 12]" to splice into the program text; empty text marks
// the first item, which takes no comma.
std::string listOf(const std::vector<int>& values) {
    std::string text;
    for (const int v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
    return "[" + text + "]";
}

// Products followed by an activation on their output alone run as one step
// (the activation applied as the product puts its results); where the
// product's output has another reader, or is the program's own output, the
// steps stay apart and that output stays whole. Integer activations of ±63
// at most, with 63 in every row, round exactly, so that the integer
// products are checked as tightly as the float ones.
TEST(MilFusedActivations, ProductsTakeTheActivationOnlyOfAnOutputNoOneElseReads) {
    // Four rows of eight, a row per output of the linear product. With scale 0.25 and zero point 0
    // each weight is code / 4, exact in binary.
    const std::vector<int> codes = {3,  -7, 12, 0,   5,  -2, 9,  -11, 1,  4, -6, 8,  -3, 2,  7, -5,
                                    10, -1, -4, 6,  -9, 11, 2,  -8,  -12, 5, 3,  -2, 6,  -7, 4, 1};
    const std::vector<int> x = {63, -20, 5, -63, 17, 0, -31, 44, -63, 12, 63, -7, 28, -50, 3, 9, 40, -63, 22, -5, 63, 1, -13, 30};
    // h and c are read by their activation alone, as is cp, so those pairs may fuse. g is read by
    // relu and again by add, and o is both relu's input and a program output, so both must keep
    // their negative values. The constants k, kb and p are repeated below as taps, biases and mix;
    // change them together.
    const std::string program =
        "program(1.3)\n{\n"
        "    func main<ios17>(tensor<fp32, [3, 8]> x, tensor<fp32, [1, 1, 9]> y) {\n"
        "        tensor<fp32, [4, 8]> w = constexpr_affine_dequantize()[axis = int32(0), name = string(\"w\"), "
        "quantized_data = tensor<int8, [4, 8]>(" + listOf(codes) + "), scale = fp32(0.25), zero_point = int8(0)];\n"
        "        tensor<fp32, [3, 4]> h = linear(x = x, weight = w)[name = string(\"h\")];\n"
        "        tensor<fp32, [3, 4]> a = silu(x = h)[name = string(\"a\")];\n"
        "        tensor<fp32, [3, 4]> g = linear(x = x, weight = w)[name = string(\"g\")];\n"
        "        tensor<fp32, [3, 4]> r = relu(x = g)[name = string(\"r\")];\n"
        "        tensor<fp32, [3, 4]> s = add(x = g, y = r)[name = string(\"s\")];\n"
        "        tensor<fp32, [3, 4]> o = linear(x = x, weight = w)[name = string(\"o\")];\n"
        "        tensor<fp32, [3, 4]> q = relu(x = o)[name = string(\"q\")];\n"
        "        tensor<fp32, [2, 1, 3]> k = const()[name = string(\"k\"), val = tensor<fp32, [2, 1, 3]>([0.5, -1, 2, -0.25, 1.5, 1])];\n"
        "        tensor<fp32, [2]> kb = const()[name = string(\"kb\"), val = tensor<fp32, [2]>([0.1, -0.2])];\n"
        "        tensor<fp32, [1, 2, 9]> c = conv(x = y, weight = k, bias = kb, pad_type = string(\"same\"))[name = string(\"c\")];\n"
        "        tensor<fp32, [1, 2, 9]> cr = relu(x = c)[name = string(\"cr\")];\n"
        "        tensor<fp32, [3, 2, 1]> p = const()[name = string(\"p\"), val = tensor<fp32, [3, 2, 1]>([1, -2, 0.5, 0.5, -1, 3])];\n"
        "        tensor<fp32, [1, 3, 9]> cp = conv(x = cr, weight = p)[name = string(\"cp\")];\n"
        "        tensor<fp32, [1, 3, 9]> cs = silu(x = cp)[name = string(\"cs\")];\n"
        "    } -> (a, s, o, q, cs);\n}\n";
    const std::vector<float> frames = {1.5f, -2, 0.25f, 3, -1, 0.5f, 2, -3, 1};
    testing::TempDir dir;
    Model::Values inputs;
    inputs.emplace("x", Tensor::floating({3, 8}, std::vector<float>(x.begin(), x.end())));
    inputs.emplace("y", Tensor::floating({1, 1, 9}, frames));

    // The definitions in doubles.
    std::vector<double> product(12), convolved(18), pointwise(27);
    for (int t = 0; t < 3; ++t)
        for (int r = 0; r < 4; ++r) {
            // For t = 0, r = 0 the integer sum is 189 + 140 + 60 + 0 + 85 + 0 - 279 - 484 = -289,
            // so the product is -72.25. There s must be -72.25 + 0; had relu overwritten g, it
            // would be 0.
            double sum = 0;
            for (int k = 0; k < 8; ++k) sum += double(x[t * 8 + k]) * 0.25 * codes[r * 8 + k];
            product[t * 4 + r] = sum;
        }
    const double taps[2][3] = {{0.5, -1, 2}, {-0.25, 1.5, 1}}, biases[2] = {0.1, -0.2};
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 9; ++i) {
            double sum = biases[o];
            // "same" padding of three taps reaches one frame to each side, and frames outside 0..8
            // count as zero. Output 0 at i = 1 is 0.1 + 0.75 + 2 + 0.5 = 3.35; at i = 0 it is 0.1
            // - 1.5 - 4 = -5.4, which relu makes 0.
            for (int j = 0; j < 3; ++j)
                if (i + j - 1 >= 0 && i + j - 1 < 9) sum += taps[o][j] * frames[i + j - 1];
            convolved[o * 9 + i] = relu(sum);
        }
    const double mix[3][2] = {{1, -2}, {0.5, 0.5}, {-1, 3}};
    for (int o = 0; o < 3; ++o)
        for (int i = 0; i < 9; ++i) pointwise[o * 9 + i] = silu(mix[o][0] * convolved[i] + mix[o][1] * convolved[9 + i]);

    math::ThreadPool pool(3);
    for (math::ThreadPool* threads : {static_cast<math::ThreadPool*>(nullptr), &pool})
        for (const auto arithmetic : {ProductArithmetic::integer, ProductArithmetic::floating}) {
            SCOPED_TRACE(std::string(threads ? "over the pool" : "on one thread") +
                         (arithmetic == ProductArithmetic::integer ? ", integers" : ", floats"));
            // The directory stays empty because every constant is a literal in the text.
            const auto outputs = Model::fromText(program, dir.path(), threads, arithmetic)->run(inputs);
            for (std::size_t i = 0; i < 12; ++i) {
                EXPECT_NEAR(outputs.at("a").at(i), silu(product[i]), 1e-4) << i;
                EXPECT_NEAR(outputs.at("s").at(i), product[i] + relu(product[i]), 1e-4) << i;
                EXPECT_NEAR(outputs.at("o").at(i), product[i], 1e-4) << i;
                EXPECT_NEAR(outputs.at("q").at(i), relu(product[i]), 1e-4) << i;
            }
            for (std::size_t i = 0; i < 27; ++i) EXPECT_NEAR(outputs.at("cs").at(i), pointwise[i], 1e-5) << i;
        }
}

}  // namespace
}  // namespace tovira::mil
