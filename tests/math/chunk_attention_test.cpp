#include "math/chunk_attention.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/cpu_features.h"
#include "math/thread_pool.h"

namespace tovira::math {
namespace {

std::vector<ChunkAttentionKernel> kernelsFor(std::size_t dim) {
    const auto features = CpuFeatures::detect();
    std::vector<ChunkAttentionKernel> kernels{ChunkAttentionKernel::plain};
    if (dim % 8 == 0 && features.avx2 && features.fma) kernels.push_back(ChunkAttentionKernel::avx2);
    if (dim % 16 == 0 && features.avx512) kernels.push_back(ChunkAttentionKernel::avx512);
    return kernels;
}

struct Case {
    const char* name;
    std::size_t dim, keyHeads, headsPerKey, window;
    // Keys before the chunk, in runs of consecutive positions (a ring's two
    // halves, or a whole cache), then the chunk's own.
    std::vector<std::size_t> runLengths;
    std::size_t count;
};

// Every kernel against softmax(q · k) · v over the keys each query sees, in
// double: caches that end in a block's middle and split across runs, chunks
// longer than a task and than a block, sliding windows that cut blocks, and
// heads of the model's sizes.
TEST(ChunkAttentionTest, EveryKernelGivesTheDefinedAttention) {
    const std::vector<Case> cases = {
        {"full layer, no cache", 64, 2, 2, 0, {}, 37},
        {"full layer after a cache", 32, 2, 2, 0, {150}, 70},
        {"sliding ring of two runs", 32, 1, 8, 40, {23, 17}, 90},
        {"window shorter than the chunk", 48, 2, 4, 8, {8}, 29},
        {"one query", 16, 1, 3, 0, {70}, 1},
        {"model's sliding shape", 256, 1, 8, 512, {300, 212}, 130},
        {"model's full shape", 512, 2, 4, 0, {200}, 60},
        {"head of a multiple of 8 alone", 24, 1, 2, 0, {9}, 14},
        {"head of no multiple of 8", 20, 1, 2, 0, {9}, 14},
    };
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    ThreadPool pool(3);
    for (const auto& test : cases) {
        const std::size_t d = test.dim, heads = test.keyHeads * test.headsPerKey;
        // Runs of keys: the cache's, then the chunk's own at its positions.
        std::vector<std::size_t> lengths = test.runLengths;
        lengths.push_back(test.count);
        std::vector<std::vector<float>> keys, values;
        std::vector<KeyRun> runs;
        std::size_t position = 0;
        for (const std::size_t length : lengths) {
            keys.emplace_back(test.keyHeads * length * d);
            values.emplace_back(test.keyHeads * length * d);
            for (auto& k : keys.back()) k = normal(random);
            for (auto& v : values.back()) v = normal(random);
            runs.push_back({keys.back().data(), values.back().data(), length, position, length * d});
            position += length;
        }
        const std::size_t first = position - test.count;
        // Scores of a few units, as the model's normed queries and keys
        // give: the weights spread over many keys.
        std::vector<float> queries(test.count * heads * d);
        for (auto& q : queries) q = 2 * normal(random) / std::sqrt(float(d));
        std::vector<double> expected(queries.size());
        for (std::size_t c = 0; c < test.count; ++c) {
            for (std::size_t h = 0; h < heads; ++h) {
                const std::size_t g = h / test.headsPerKey, query = first + c;
                std::vector<std::pair<double, const float*>> seen;  // score, value row
                for (std::size_t run = 0; run < runs.size(); ++run) {
                    for (std::size_t j = 0; j < runs[run].length; ++j) {
                        const std::size_t key = runs[run].firstPosition + j;
                        if (key > query || (test.window && query - key >= test.window)) continue;
                        const float* k = keys[run].data() + (g * runs[run].length + j) * d;
                        double score = 0;
                        for (std::size_t e = 0; e < d; ++e) score += double(queries[(c * heads + h) * d + e]) * k[e];
                        seen.push_back({score, values[run].data() + (g * runs[run].length + j) * d});
                    }
                }
                double highest = -1e300, total = 0;
                for (const auto& [score, value] : seen) highest = std::max(highest, score);
                for (const auto& [score, value] : seen) {
                    const double weight = std::exp(score - highest);
                    total += weight;
                    for (std::size_t e = 0; e < d; ++e) expected[(c * heads + h) * d + e] += weight * value[e];
                }
                for (std::size_t e = 0; e < d; ++e) expected[(c * heads + h) * d + e] /= total;
            }
        }
        const ChunkAttention shape{d, test.keyHeads, test.headsPerKey, test.window, first, test.count};
        for (const auto kernel : kernelsFor(d)) {
            std::vector<float> out(queries.size(), -7.0f);
            attendChunk(shape, queries.data(), runs, out.data(), pool, kernel);
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_NEAR(out[i], expected[i], 1e-5 * (1 + std::abs(expected[i])))
                    << test.name << ", kernel " << int(kernel) << ", query " << i / (heads * d) << " head "
                    << i / d % heads << " dim " << i % d;
            }
        }
    }
}

}  // namespace
}  // namespace tovira::math
