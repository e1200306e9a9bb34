#include "math/activations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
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

std::vector<ActivationKernel> kernelsOfThisProcessor() {
    std::vector<ActivationKernel> kernels{ActivationKernel::plain};
    if (activationKernelAvailable(ActivationKernel::avx2)) kernels.push_back(ActivationKernel::avx2);
    return kernels;
}

TEST(ActivationsTest, MatchTheFunctionsTheyStandFor) {
    const auto x = inputs();
    for (const auto kernel : kernelsOfThisProcessor()) {
        std::vector<float> e = x;
        expInPlace(e.data(), e.size(), kernel);
        std::vector<float> gelu = x;
        const std::vector<float> other(x.size(), 1.5f);
        geluTanhTimes(gelu.data(), other.data(), gelu.size(), kernel);
        std::vector<float> capped = x;
        softcapInPlace(capped.data(), capped.size(), 30.0f, kernel);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double v = x[i];
            const double expected = std::exp(v);
            // Below the smallest normal float the result may be flushed.
            if (expected > 1.2e-38 && expected < 3e38) {
                EXPECT_NEAR(e[i], expected, 2e-6 * expected) << "exp " << v << ", kernel " << int(kernel);
            }
            const double g = 0.5 * v * (1 + std::tanh(std::sqrt(2 / M_PI) * (v + 0.044715 * v * v * v))) * 1.5;
            EXPECT_NEAR(gelu[i], g, 2e-6 * (1 + std::abs(g))) << "gelu " << v << ", kernel " << int(kernel);
            const double c = 30 * std::tanh(v / 30);
            EXPECT_NEAR(capped[i], c, 2e-6 * (1 + std::abs(c))) << "softcap " << v << ", kernel " << int(kernel);
        }
    }
}

// Against x · (mean(x²) + eps)^-½ · w in double: rows with a tail past the
// last whole vector, too short for one, with and without a weight, and one
// whose squares are below eps.
TEST(ActivationsTest, RmsNormScalesARowToItsRootMeanSquare) {
    struct Case {
        std::size_t n;
        bool weighted;
        float magnitude;
    };
    const float eps = 1e-6f;
    for (const auto& test : std::vector<Case>{{1536, true, 1}, {37, true, 30}, {5, false, 1}, {256, false, 1e-4f}}) {
        std::vector<float> x(test.n), weight(test.n);
        for (std::size_t i = 0; i < test.n; ++i) {
            x[i] = test.magnitude * float(std::sin(0.37 * double(i) + 1) + (i % 7 == 0 ? 4 : 0));
            weight[i] = 0.5f + float(i % 5) * 0.25f;
        }
        double squares = 0;
        for (const float v : x) squares += double(v) * v;
        const double scale = 1 / std::sqrt(squares / double(test.n) + eps);
        for (const auto kernel : kernelsOfThisProcessor()) {
            std::vector<float> y = x;
            rmsNormInPlace(y.data(), test.n, test.weighted ? weight.data() : nullptr, eps, kernel);
            for (std::size_t i = 0; i < test.n; ++i) {
                const double expected = x[i] * scale * (test.weighted ? weight[i] : 1.0);
                EXPECT_NEAR(y[i], expected, 1e-6 * (1 + std::abs(expected))) << test.n << ", kernel " << int(kernel) << ", " << i;
            }
        }
    }
}

// Every variant, forced, against the definitions in double, `out` apart
// from `x` and in place; far out both saturate where the vector exp does.
TEST(ActivationsTest, LogisticFunctionsMatchTheirDefinitionsInEveryKernel) {
    const auto x = inputs();
    for (const auto kernel : {ActivationKernel::plain, ActivationKernel::avx2, ActivationKernel::avx512}) {
        SCOPED_TRACE("kernel " + std::to_string(int(kernel)));
        if (!activationKernelAvailable(kernel)) GTEST_SKIP() << "this processor lacks the kernel";
        std::vector<float> sigmoid(x.size()), silu = x;
        sigmoidInto(x.data(), sigmoid.data(), x.size(), kernel);
        siluInto(silu.data(), silu.data(), silu.size(), kernel);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double v = x[i], logistic = 1 / (1 + std::exp(-v));
            EXPECT_NEAR(sigmoid[i], logistic, 2e-6 * logistic + 1e-35) << "sigmoid " << v;
            EXPECT_NEAR(silu[i], v * logistic, 2e-6 * std::abs(v * logistic) + 1e-35) << "silu " << v;
        }
        std::vector<float> nan(19, 0.5f);
        nan[2] = nan[17] = std::nanf("");
        siluInto(nan.data(), nan.data(), nan.size(), kernel);
        EXPECT_TRUE(std::isnan(nan[2]) && std::isnan(nan[17]) && !std::isnan(nan[0]));
    }
}

// A NaN stays a NaN, so that the model's check of its logits still sees it.
TEST(ActivationsTest, KeepANotANumber) {
    std::vector<float> x(11, 0.5f);
    x[3] = x[9] = std::nanf("");
    for (const auto& apply : std::vector<std::function<void(std::vector<float>&)>>{
             [](auto& v) { expInPlace(v.data(), v.size()); },
             [](auto& v) { geluTanhTimes(v.data(), std::vector<float>(v.size(), 1.0f).data(), v.size()); },
             [](auto& v) { softcapInPlace(v.data(), v.size(), 30.0f); }}) {
        auto values = x;
        apply(values);
        EXPECT_TRUE(std::isnan(values[3]) && std::isnan(values[9]));
        EXPECT_FALSE(std::isnan(values[0]));
    }
}

}  // namespace
}  // namespace tovira::math
