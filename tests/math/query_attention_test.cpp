#include "math/query_attention.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/cpu_features.h"

namespace tovira::math {
namespace {

std::vector<AttentionKernel> attentionKernelsOfThisProcessor() {
    const auto features = CpuFeatures::detect();
    std::vector<AttentionKernel> kernels{AttentionKernel::portable};
    if (features.avx2 && features.fma) kernels.push_back(AttentionKernel::avx2);
    return kernels;
}

// One head's attention by its definition, in doubles: softmax of q·k over
// all keys, times the values.
std::vector<double> attentionOf(const float* query, const std::vector<float>& keys, const std::vector<float>& values,
                                std::size_t dim) {
    const std::size_t count = keys.size() / dim;
    std::vector<double> scores(count);
    double peak = -INFINITY;
    for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t i = 0; i < dim; ++i) scores[j] += double(query[i]) * keys[j * dim + i];
        peak = std::max(peak, scores[j]);
    }
    double total = 0;
    for (auto& score : scores) total += score = std::exp(score - peak);
    std::vector<double> out(dim, 0.0);
    for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t i = 0; i < dim; ++i) out[i] += scores[j] / total * values[j * dim + i];
    }
    return out;
}

struct State {
    std::vector<float> highest, total, sums;
    State(std::size_t heads, std::size_t dim) : highest(heads), total(heads), sums(heads * dim) {}
    AttentionState view() { return {highest.data(), total.data(), sums.data()}; }
};

// The keys cut into runs in several ways (one run; runs of one key; uneven
// runs merged into one state; runs in states of their own merged after,
// one of them empty), with scores far apart so that a later run's larger
// score must rescale what came before: every way gives the definition's
// attention, with every kernel.
TEST(QueryAttentionTest, RunsMergedInAnyWayGiveTheSoftmaxOfAllKeys) {
    struct Case {
        const char* name;
        std::vector<std::size_t> runs;  // lengths, summing to the key count
        bool statesOfTheirOwn;
    };
    const std::size_t heads = 3, dim = 40, count = 23;
    const std::vector<Case> cases{
        {"one run", {23}, false},
        {"a key a run", std::vector<std::size_t>(23, 1), false},
        {"uneven runs into one state", {5, 1, 12, 5}, false},
        {"runs of their own, merged", {7, 0, 9, 7}, true},
    };
    std::mt19937 random(5);
    std::normal_distribution<float> value(0, 1);
    std::vector<float> queries(heads * dim), keys(count * dim), values(count * dim);
    for (auto& v : queries) v = value(random);
    for (std::size_t j = 0; j < count; ++j) {
        // Keys that grow along the cache, so that the largest score comes late.
        for (std::size_t i = 0; i < dim; ++i) keys[j * dim + i] = value(random) * (0.2f + 0.1f * float(j));
    }
    for (auto& v : values) v = value(random);
    for (const auto kernel : attentionKernelsOfThisProcessor()) {
        for (const auto& test : cases) {
            State whole(heads, dim);
            clearAttention(whole.view(), heads, dim);
            std::size_t first = 0;
            for (const std::size_t length : test.runs) {
                State part(heads, dim);
                clearAttention(part.view(), heads, dim);
                State& into = test.statesOfTheirOwn ? part : whole;
                std::vector<float> scratch(heads * std::max<std::size_t>(length, 1));
                attendKeys(queries.data(), heads, keys.data() + first * dim, values.data() + first * dim, length, dim,
                           into.view(), scratch.data(), kernel);
                if (test.statesOfTheirOwn) mergeAttention(whole.view(), part.view(), heads, dim);
                first += length;
            }
            std::vector<float> out(heads * dim);
            finishAttention(whole.view(), heads, dim, out.data());
            for (std::size_t h = 0; h < heads; ++h) {
                const auto expected = attentionOf(queries.data() + h * dim, keys, values, dim);
                for (std::size_t i = 0; i < dim; ++i) {
                    ASSERT_NEAR(out[h * dim + i], expected[i], 1e-5 * (1 + std::abs(expected[i])))
                        << test.name << ", kernel " << int(kernel) << ", head " << h << ", element " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tovira::math
