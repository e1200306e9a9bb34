#include "math/plane_convolution.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tovira::math {
namespace {

// The definition in doubles: the bias and every tap whose input lies in
// the plane.
std::vector<double> definition(const PlaneConvolution& s, const std::vector<float>& in, const std::vector<float>& taps,
                               float bias) {
    std::vector<double> out(std::size_t(s.outHeight * s.outWidth));
    for (std::int64_t oy = 0; oy < s.outHeight; ++oy)
        for (std::int64_t ox = 0; ox < s.outWidth; ++ox) {
            double sum = bias;
            for (std::int64_t ky = 0; ky < s.kernelHeight; ++ky)
                for (std::int64_t kx = 0; kx < s.kernelWidth; ++kx) {
                    const std::int64_t iy = oy * s.strideY - s.padTop + ky * s.dilationY;
                    const std::int64_t ix = ox * s.strideX - s.padLeft + kx * s.dilationX;
                    if (iy >= 0 && iy < s.height && ix >= 0 && ix < s.width)
                        sum += double(taps[std::size_t(ky * s.kernelWidth + kx)]) * in[std::size_t(iy * s.width + ix)];
                }
            out[std::size_t(oy * s.outWidth + ox)] = sum;
        }
    return out;
}

// Every kernel, forced, over several output planes of one input (as a
// first convolution of a single channel has them), the shapes the speech encoders have (a first
// 3 × 3 convolution of stride 2 with padding, a depthwise one of nine taps
// along frames) and ones that reach the edges: rows shorter than a vector,
// padding on one side only, a stride and a dilation the vectors leave to
// the plain loop.
TEST(PlaneConvolutionTest, MatchesTheDefinitionInEveryKernel) {
    struct Case {
        const char* name;
        PlaneConvolution shape;
    };
    const Case cases[] = {
        {"stride 2, padded, wide", {41, 70, 21, 35, 3, 3, 2, 2, 1, 1, 1, 1}},
        {"frames, nine taps, same", {1, 188, 1, 188, 1, 9, 1, 1, 1, 1, 0, 4}},
        {"short rows", {5, 7, 3, 4, 3, 3, 2, 2, 1, 1, 1, 1}},
        {"padding before only", {9, 33, 8, 33, 2, 3, 1, 1, 1, 1, 1, 2}},
        {"stride 3, dilated", {20, 50, 6, 14, 3, 3, 3, 3, 2, 2, 1, 1}},
        {"valid, stride 2 exact", {6, 32, 2, 15, 3, 3, 2, 2, 1, 1, 0, 0}},
    };
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    for (const auto kernel : {PlaneConvolutionKernel::portable, PlaneConvolutionKernel::avx2, PlaneConvolutionKernel::avx512}) {
        if (!planeConvolutionAvailable(kernel)) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", kernel " + std::to_string(int(kernel)));
            const auto& s = c.shape;
            // Three output planes of the one input, one of them without a
            // bias (where `biases` is null, all of them).
            constexpr std::size_t outputs = 3;
            const std::size_t plane = std::size_t(s.outHeight * s.outWidth), size = std::size_t(s.kernelHeight * s.kernelWidth);
            std::vector<float> in(std::size_t(s.height * s.width)), taps(outputs * size), biases(outputs);
            for (auto& v : in) v = normal(random);
            for (auto& v : taps) v = normal(random);
            for (auto& v : biases) v = normal(random);
            for (const bool biased : {true, false}) {
                // One more output than the planes, to catch a write past them.
                std::vector<float> out(outputs * plane + 1, 123.0f);
                convolvePlane(s, in.data(), outputs, taps.data(), biased ? biases.data() : nullptr, out.data(), kernel);
                for (std::size_t o = 0; o < outputs; ++o) {
                    const std::vector<float> own(taps.begin() + std::ptrdiff_t(o * size), taps.begin() + std::ptrdiff_t((o + 1) * size));
                    const auto expected = definition(s, in, own, biased ? biases[o] : 0.0f);
                    for (std::size_t i = 0; i < plane; ++i)
                        ASSERT_NEAR(out[o * plane + i], expected[i], 1e-5 * (1 + std::abs(expected[i]))) << "plane " << o << ", " << i;
                }
                EXPECT_EQ(out.back(), 123.0f);
            }
        }
    }
}

}  // namespace
}  // namespace tovira::math
