#include "math/chunk_attention.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "math/activations.h"
#include "math/cpu_features.h"
#include "math/thread_pool.h"

namespace tovira::math {
namespace {

// Keys a block holds, query rows the AVX2 product's tile spans (a task's
// rows are padded to whole tiles), and query rows a task takes: a few
// positions' heads that read one key head, which share the masks of those
// few positions, so that the task's blocks are mostly whole.
constexpr std::size_t blockKeys = 64;
constexpr std::size_t tileRows = 6;
constexpr std::size_t taskRows = 48;

constexpr float none = -std::numeric_limits<float>::infinity();

// The products of a block, as one kernel:
//   c[m×n] = a[m×k] · b[k×n] (+ c where `accumulate`),
// row-major with their own strides, m a multiple of six, n of the vectors'
// lanes: the scores of a task's rows are its queries times the block's
// keys, turned ([dim][blockKeys]); its sums gain the weights times the
// values.
using Product = void (*)(std::size_t m, std::size_t n, std::size_t k, const float* a, std::size_t lda, const float* b,
                         std::size_t ldb, float* c, std::size_t ldc, bool accumulate);

void productPlain(std::size_t m, std::size_t n, std::size_t k, const float* a, std::size_t lda, const float* b,
                  std::size_t ldb, float* c, std::size_t ldc, bool accumulate) {
    for (std::size_t i = 0; i < m; ++i) {
        float* row = c + i * ldc;
        if (!accumulate) std::fill(row, row + n, 0.0f);
        for (std::size_t e = 0; e < k; ++e) {
            const float x = a[i * lda + e];
            for (std::size_t j = 0; j < n; ++j) row[j] += x * b[e * ldb + j];
        }
    }
}

// The AVX-512 form of _mm256_broadcast_ss.
__attribute__((target("avx512f"))) inline __m512 broadcast512(const float* x) { return _mm512_set1_ps(*x); }

// A tile of six rows by `vectors` vectors of sums, with the vectors of `b`
// they multiply and a broadcast in registers; the product's columns go in
// such tiles, the widest that fit (AVX-512: four vectors, 24 sums of its 32
// registers; AVX2: two, 12 of its 16), and any last ones a vector at a time.
#define TOVIRA_PRODUCT(name, targets, Vec, lanes, widest, load, store, fmadd, broadcast, zero)                         \
    template <std::size_t vectors>                                                                                   \
    __attribute__((target(targets))) inline void name##Tile(std::size_t k, const float* a, std::size_t lda,          \
                                                            const float* b, std::size_t ldb, float* c, std::size_t ldc, \
                                                            bool accumulate) {                                       \
        Vec sums[tileRows][vectors];                                                                                 \
        _Pragma("GCC unroll 6") for (std::size_t r = 0; r < tileRows; ++r) {                                         \
            _Pragma("GCC unroll 4") for (std::size_t v = 0; v < vectors; ++v) {                                      \
                sums[r][v] = accumulate ? load(c + r * ldc + lanes * v) : zero();                                    \
            }                                                                                                        \
        }                                                                                                            \
        for (std::size_t e = 0; e < k; ++e) {                                                                        \
            Vec row[vectors];                                                                                        \
            _Pragma("GCC unroll 4") for (std::size_t v = 0; v < vectors; ++v) row[v] = load(b + e * ldb + lanes * v); \
            _Pragma("GCC unroll 6") for (std::size_t r = 0; r < tileRows; ++r) {                                     \
                const Vec x = broadcast(a + r * lda + e);                                                            \
                _Pragma("GCC unroll 4") for (std::size_t v = 0; v < vectors; ++v) sums[r][v] = fmadd(x, row[v], sums[r][v]); \
            }                                                                                                        \
        }                                                                                                            \
        _Pragma("GCC unroll 6") for (std::size_t r = 0; r < tileRows; ++r) {                                         \
            _Pragma("GCC unroll 4") for (std::size_t v = 0; v < vectors; ++v) store(c + r * ldc + lanes * v, sums[r][v]); \
        }                                                                                                            \
    }                                                                                                                \
    __attribute__((target(targets))) void name(std::size_t m, std::size_t n, std::size_t k, const float* a,         \
                                               std::size_t lda, const float* b, std::size_t ldb, float* c,           \
                                               std::size_t ldc, bool accumulate) {                                   \
        for (std::size_t i0 = 0; i0 < m; i0 += tileRows) {                                                           \
            std::size_t j0 = 0;                                                                                      \
            for (; j0 + lanes * widest <= n; j0 += lanes * widest) {                                                 \
                name##Tile<widest>(k, a + i0 * lda, lda, b + j0, ldb, c + i0 * ldc + j0, ldc, accumulate);          \
            }                                                                                                        \
            for (; j0 < n; j0 += lanes) name##Tile<1>(k, a + i0 * lda, lda, b + j0, ldb, c + i0 * ldc + j0, ldc, accumulate); \
        }                                                                                                            \
    }
TOVIRA_PRODUCT(productAvx512, "avx512f,fma", __m512, 16, 4, _mm512_loadu_ps, _mm512_storeu_ps, _mm512_fmadd_ps,
               broadcast512, _mm512_setzero_ps)
TOVIRA_PRODUCT(productAvx2, "avx2,fma", __m256, 8, 2, _mm256_loadu_ps, _mm256_storeu_ps, _mm256_fmadd_ps,
               _mm256_broadcast_ss, _mm256_setzero_ps)
#undef TOVIRA_PRODUCT

Product productOf(ChunkAttentionKernel kernel) {
    switch (kernel) {
        case ChunkAttentionKernel::avx512: return productAvx512;
        case ChunkAttentionKernel::avx2: return productAvx2;
        case ChunkAttentionKernel::plain: break;
    }
    return productPlain;
}

// A block of one run's keys, never across two runs, so that its positions
// are consecutive.
struct Block {
    const KeyRun* run;
    std::size_t offset, length;
    std::size_t position;  // of its first key
};

// Whether a query at `query` sees the key at `key`.
bool sees(std::size_t query, std::size_t key, std::size_t window) {
    return key <= query && (window == 0 || query - key < window);
}

// One task's rows, and what its threads keep between blocks: per row the
// largest score so far, the sum of the weights on it and the rescaling of
// the previous blocks' sums that this block's larger scores call for.
struct TaskState {
    std::vector<float> queries, sums, scores;  // [row][dim], [row][dim], [row][blockKeys]
    std::vector<float> highest, total, rescale;
    std::vector<std::size_t> positions;
};

}  // namespace

ChunkAttentionKernel chosenChunkAttentionKernel(std::size_t dim) {
    static const CpuFeatures features = CpuFeatures::detect();
    if (dim % 16 == 0 && features.avx512) return ChunkAttentionKernel::avx512;
    if (dim % 8 == 0 && features.avx2 && features.fma) return ChunkAttentionKernel::avx2;
    return ChunkAttentionKernel::plain;
}

void attendChunk(const ChunkAttention& shape, const float* queries, std::span<const KeyRun> runs, float* out,
                 ThreadPool& pool) {
    attendChunk(shape, queries, runs, out, pool, chosenChunkAttentionKernel(shape.dim));
}

void attendChunk(const ChunkAttention& shape, const float* queries, std::span<const KeyRun> runs, float* out,
                 ThreadPool& pool, ChunkAttentionKernel choice) {
    if (shape.count == 0) return;
    const Product product = productOf(choice);
    const std::size_t dim = shape.dim, window = shape.window;
    const std::size_t heads = shape.keyHeads * shape.headsPerKey;
    std::vector<Block> blocks;
    for (const KeyRun& run : runs) {
        for (std::size_t offset = 0; offset < run.length; offset += blockKeys) {
            blocks.push_back({&run, offset, std::min(blockKeys, run.length - offset), run.firstPosition + offset});
        }
    }
    // Each block's keys turned, [key head][block][dim][blockKeys], zeros past
    // a short block's keys, so that a tile multiplies a query's value by a
    // whole vector of keys. Kept from call to call on the calling thread, as
    // the chunk products keep their activations.
    thread_local std::vector<float> kept;
    std::vector<float>& turned = kept;
    const std::size_t blockFloats = dim * blockKeys;
    if (turned.size() < shape.keyHeads * blocks.size() * blockFloats) turned.resize(shape.keyHeads * blocks.size() * blockFloats);
    pool.parallelFor(shape.keyHeads * blocks.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t item = begin; item < end; ++item) {
            const std::size_t g = item / blocks.size();
            const Block& block = blocks[item % blocks.size()];
            const float* keys = block.run->keys + g * block.run->headStride + block.offset * dim;
            float* to = turned.data() + item * blockFloats;
            for (std::size_t e = 0; e < dim; ++e) {
                for (std::size_t j = 0; j < block.length; ++j) to[e * blockKeys + j] = keys[j * dim + e];
                std::fill(to + e * blockKeys + block.length, to + (e + 1) * blockKeys, 0.0f);
            }
        }
    });

    const std::size_t perTask = std::max<std::size_t>(1, taskRows / shape.headsPerKey);
    const std::size_t positionBlocks = (shape.count + perTask - 1) / perTask;
    std::atomic<std::size_t> next{0};
    pool.parallelFor(pool.threads(), [&](std::size_t, std::size_t) {
        thread_local TaskState state;
        for (std::size_t task = next.fetch_add(1); task < shape.keyHeads * positionBlocks; task = next.fetch_add(1)) {
            // The latest positions first: under a causal mask they see the
            // most keys, and a long task last would leave threads idle.
            const std::size_t g = task % shape.keyHeads;
            const std::size_t c0 = (positionBlocks - 1 - task / shape.keyHeads) * perTask;
            const std::size_t c1 = std::min(shape.count, c0 + perTask);
            const std::size_t rows = (c1 - c0) * shape.headsPerKey;
            const std::size_t padded = (rows + tileRows - 1) / tileRows * tileRows;
            state.queries.assign(padded * dim, 0.0f);
            state.sums.assign(padded * dim, 0.0f);
            state.scores.resize(padded * blockKeys);
            state.highest.assign(padded, none);
            state.total.assign(padded, 0.0f);
            state.rescale.resize(padded);
            state.positions.resize(padded);
            for (std::size_t c = c0; c < c1; ++c) {
                // A position's heads that read key head g lie side by side.
                const float* from = queries + (c * heads + g * shape.headsPerKey) * dim;
                std::copy(from, from + shape.headsPerKey * dim, state.queries.data() + (c - c0) * shape.headsPerKey * dim);
            }
            // Rows past the task's own take the last one's mask; their
            // results are dropped.
            for (std::size_t r = 0; r < padded; ++r) {
                state.positions[r] = shape.firstPosition + c0 + std::min(r, rows - 1) / shape.headsPerKey;
            }
            const std::size_t earliest = shape.firstPosition + c0, latest = shape.firstPosition + c1 - 1;
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                const Block& block = blocks[b];
                const std::size_t first = block.position, last = block.position + block.length - 1;
                if (first > latest || (window && last + window <= earliest)) continue;
                const bool whole = block.length == blockKeys && last <= earliest && (!window || first + window > latest);
                const float* keys = turned.data() + (g * blocks.size() + b) * blockFloats;
                product(padded, blockKeys, dim, state.queries.data(), dim, keys, blockKeys, state.scores.data(), blockKeys,
                        false);
                for (std::size_t r = 0; r < padded; ++r) {
                    float* row = state.scores.data() + r * blockKeys;
                    if (!whole) {
                        for (std::size_t j = 0; j < blockKeys; ++j) {
                            if (j >= block.length || !sees(state.positions[r], first + j, window)) row[j] = none;
                        }
                    }
                    const float peak = *std::max_element(row, row + blockKeys);
                    if (peak == none) {
                        // Nothing of this block for this row.
                        std::fill(row, row + blockKeys, 0.0f);
                        state.rescale[r] = 1.0f;
                        continue;
                    }
                    const float highest = std::max(state.highest[r], peak);
                    state.rescale[r] = std::exp(state.highest[r] - highest);
                    state.highest[r] = highest;
                    for (std::size_t j = 0; j < blockKeys; ++j) row[j] -= highest;
                    expInPlace(row, blockKeys);
                    float sum = 0;
                    for (std::size_t j = 0; j < blockKeys; ++j) {
                        // The masked scores' exp is tiny, not zero.
                        if (!whole && (j >= block.length || !sees(state.positions[r], first + j, window))) row[j] = 0.0f;
                        sum += row[j];
                    }
                    state.total[r] = state.total[r] * state.rescale[r] + sum;
                }
                for (std::size_t r = 0; r < padded; ++r) {
                    float* sums = state.sums.data() + r * dim;
                    if (state.rescale[r] != 1.0f) std::transform(sums, sums + dim, sums, [&](float x) { return x * state.rescale[r]; });
                }
                const float* values = block.run->values + g * block.run->headStride + block.offset * dim;
                product(padded, dim, block.length, state.scores.data(), blockKeys, values, dim, state.sums.data(), dim, true);
            }
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t c = c0 + r / shape.headsPerKey, i = r % shape.headsPerKey;
                float* to = out + (c * heads + g * shape.headsPerKey + i) * dim;
                const float inverse = state.total[r] > 0 ? 1.0f / state.total[r] : 0.0f;
                for (std::size_t e = 0; e < dim; ++e) to[e] = state.sums[r * dim + e] * inverse;
            }
        }
    });
}

}  // namespace tovira::math
