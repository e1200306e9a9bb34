#include "math/activations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tovira::math {
namespace {

// Against the C library's functions in double, over values from far below
// to far beyond the range where the results saturate or underflow; a row
// length that leaves a tail past the last whole vector.
std::vector<float> inputs() {
    std::vector<float> values;
    for (int i = 0; i < 203; ++i) values.push_back(-120.0f + float(i) * 1.19f);
    for (const float v : {0.0f, -0.0f, 1e-6f, -1e-6f, 0.3f, -0.3f, 88.0f, -87.0f}) values.push_back(v);
    return values;
}

TEST(ActivationsTest, MatchTheFunctionsTheyStandFor) {
    const auto x = inputs();
    std::vector<float> e = x;
    expInPlace(e.data(), e.size());
    std::vector<float> gelu = x;
    const std::vector<float> other(x.size(), 1.5f);
    geluTanhTimes(gelu.data(), other.data(), gelu.size());
    std::vector<float> capped = x;
    softcapInPlace(capped.data(), capped.size(), 30.0f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        const double expected = std::exp(v);
        // Below the smallest normal float the result may be flushed.
        if (expected > 1.2e-38 && expected < 3e38) EXPECT_NEAR(e[i], expected, 2e-6 * expected) << "exp " << v;
        const double g = 0.5 * v * (1 + std::tanh(std::sqrt(2 / M_PI) * (v + 0.044715 * v * v * v))) * 1.5;
        EXPECT_NEAR(gelu[i], g, 2e-6 * (1 + std::abs(g))) << "gelu " << v;
        const double c = 30 * std::tanh(v / 30);
        EXPECT_NEAR(capped[i], c, 2e-6 * (1 + std::abs(c))) << "softcap " << v;
    }
}

}  // namespace
}  // namespace tovira::math
