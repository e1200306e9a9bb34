/*
 * Computes softmax attention for a few query rows over keys that arrive in runs, before the
 * largest score of all is known. A run passes through three phases that share `scratch`: scores
 * are written there, turned in place into weights relative to the head's largest score so far,
 * then used to add the values to the sums. The kernel choice swaps the first and third phases; the
 * middle one is common. A state must be cleared before its first run, states filled apart can be
 * merged, and finishing divides the sums by the total weight.
 */
#include "math/query_attention.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/activations.h"
#include "math/cpu_features.h"

namespace tovira::math {
namespace {

// Phase one of a run: scores[h · count + j] = q_h · k_j.
void scoresPortable(const float* queries, std::size_t heads, const float* keys, std::size_t count, std::size_t dim,
                    float* scores) {
    for (std::size_t h = 0; h < heads; ++h) {
        for (std::size_t j = 0; j < count; ++j) {
            float total = 0;
            for (std::size_t i = 0; i < dim; ++i) total += queries[h * dim + i] * keys[j * dim + i];
            scores[h * count + j] = total;
        }
    }
}

// Phase three: sums_h += Σ_j weights[h · count + j] · v_j.
void weightedSumPortable(const float* weights, std::size_t heads, const float* values, std::size_t count,
                         std::size_t dim, float* sums) {
    // Adds to what earlier runs left in the sums, so the sums must already be on the same peak as
    // these weights.
    for (std::size_t h = 0; h < heads; ++h) {
        for (std::size_t j = 0; j < count; ++j) {
            for (std::size_t i = 0; i < dim; ++i) sums[h * dim + i] += weights[h * count + j] * values[j * dim + i];
        }
    }
}

// Folds eight lanes to four, two and one. The additions happen in another order than in the
// portable loop, so the last bits of a score may differ between kernels.
__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v) {
    const __m128 folded = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pairs = _mm_add_ps(folded, _mm_movehl_ps(folded, folded));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Four keys at a time against one query, which is loaded once for them
// (unrolled, so that the sums stay in registers); dimensions beyond a
// multiple of eight go one by one.
__attribute__((target("avx2,fma"))) void scoresAvx2(const float* queries, std::size_t heads, const float* keys,
                                                    std::size_t count, std::size_t dim, float* scores) {
    // With dim 20, elements 0 to 15 go through the registers and 16 to 19 through the scalar tail;
    // below 8 the tail does it all.
    const std::size_t vectorDim = dim / 8 * 8;
    for (std::size_t h = 0; h < heads; ++h) {
        const float* q = queries + h * dim;
        std::size_t j = 0;
        for (; j + 4 <= count; j += 4) {
            __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
            for (std::size_t i = 0; i < vectorDim; i += 8) {
                const __m256 qv = _mm256_loadu_ps(q + i);
#pragma GCC unroll 4
                for (std::size_t t = 0; t < 4; ++t) acc[t] = _mm256_fmadd_ps(qv, _mm256_loadu_ps(keys + (j + t) * dim + i), acc[t]);
            }
#pragma GCC unroll 4
            for (std::size_t t = 0; t < 4; ++t) {
                float total = horizontalSum(acc[t]);
                for (std::size_t i = vectorDim; i < dim; ++i) total += q[i] * keys[(j + t) * dim + i];
                scores[h * count + j + t] = total;
            }
        }
        // The up to three keys left over: with count 10, keys 8 and 9.
        for (; j < count; ++j) {
            __m256 acc = _mm256_setzero_ps();
            for (std::size_t i = 0; i < vectorDim; i += 8) acc = _mm256_fmadd_ps(_mm256_loadu_ps(q + i), _mm256_loadu_ps(keys + j * dim + i), acc);
            float total = horizontalSum(acc);
            for (std::size_t i = vectorDim; i < dim; ++i) total += q[i] * keys[j * dim + i];
            scores[h * count + j] = total;
        }
    }
}

// 64 dimensions of a head's sums at a time, held in registers over all the
// keys.
__attribute__((target("avx2,fma"))) void weightedSumAvx2(const float* weights, std::size_t heads, const float* values,
                                                         std::size_t count, std::size_t dim, float* sums) {
    // With dim 100, one block covers dimensions 0 to 63 and the plain loop after the blocks adds
    // 64 to 99.
    const std::size_t wideDim = dim / 64 * 64;
    for (std::size_t h = 0; h < heads; ++h) {
        float* out = sums + h * dim;
        const float* w = weights + h * count;
        for (std::size_t i = 0; i < wideDim; i += 64) {
            // Unrolled, so that the sums stay in registers.
            __m256 acc[8];
#pragma GCC unroll 8
            for (std::size_t t = 0; t < 8; ++t) acc[t] = _mm256_loadu_ps(out + i + 8 * t);
            for (std::size_t j = 0; j < count; ++j) {
                const __m256 weight = _mm256_set1_ps(w[j]);
#pragma GCC unroll 8
                for (std::size_t t = 0; t < 8; ++t) acc[t] = _mm256_fmadd_ps(weight, _mm256_loadu_ps(values + j * dim + i + 8 * t), acc[t]);
            }
#pragma GCC unroll 8
            for (std::size_t t = 0; t < 8; ++t) _mm256_storeu_ps(out + i + 8 * t, acc[t]);
        }
        for (std::size_t j = 0; j < count; ++j) {
            for (std::size_t i = wideDim; i < dim; ++i) out[i] += w[j] * values[j * dim + i];
        }
    }
}

// Phase two, the same for every kernel: the scores become the weights on
// each head's largest score so far, the state rescaled to it.
void weigh(float* scores, std::size_t heads, std::size_t count, std::size_t dim, const AttentionState& state) {
    for (std::size_t h = 0; h < heads; ++h) {
        float* row = scores + h * count;
        // max_element is dereferenced, so the run must hold a key; attendKeys returns early on an
        // empty one. On a head's first run the old value is -inf and the run's own largest score
        // wins.
        const float peak = std::max(state.highest[h], *std::max_element(row, row + count));
        if (peak > state.highest[h]) {
            // The running sums were on the old largest score.
            const float rescale = std::exp(state.highest[h] - peak);
            // A largest score going from 2 to 3 scales the old total and sums by e^-1, about
            // 0.368. From -inf the factor is 0, which leaves the cleared state at zero.
            state.total[h] *= rescale;
            for (std::size_t i = 0; i < dim; ++i) state.sums[h * dim + i] *= rescale;
            state.highest[h] = peak;
        }
        // Exponents are now at most 0, so large scores cannot overflow the exponential, and a key
        // at the peak weighs about 1.
        for (std::size_t j = 0; j < count; ++j) row[j] -= peak;
        expInPlace(row, count);
        float total = 0;
        for (std::size_t j = 0; j < count; ++j) total += row[j];
        state.total[h] += total;
    }
}

AttentionKernel chosen() {
    // Detected once, on the first call. Both features are required because the AVX2 kernels are
    // compiled for FMA as well.
    static const AttentionKernel kernel = [] {
        const CpuFeatures features = CpuFeatures::detect();
        return features.avx2 && features.fma ? AttentionKernel::avx2 : AttentionKernel::portable;
    }();
    return kernel;
}

}  // namespace

void clearAttention(const AttentionState& state, std::size_t heads, std::size_t dim) {
    // -inf marks a head that has seen no key; mergeAttention tests for exactly this value.
    std::fill(state.highest, state.highest + heads, -std::numeric_limits<float>::infinity());
    std::fill(state.total, state.total + heads, 0.0f);
    std::fill(state.sums, state.sums + heads * dim, 0.0f);
}

void attendKeys(const float* queries, std::size_t heads, const float* keys, const float* values, std::size_t count,
                std::size_t dim, const AttentionState& state, float* scratch, AttentionKernel kernel) {
    // An empty run leaves the state as it was, and weigh could not take the maximum of an empty
    // row.
    if (count == 0) return;
    const bool avx2 = kernel == AttentionKernel::avx2;
    (avx2 ? scoresAvx2 : scoresPortable)(queries, heads, keys, count, dim, scratch);
    // Must stay between the two kernels: it replaces the scores by weights and brings the old sums
    // to the new peak before more values are added.
    weigh(scratch, heads, count, dim, state);
    (avx2 ? weightedSumAvx2 : weightedSumPortable)(scratch, heads, values, count, dim, state.sums);
}

void attendKeys(const float* queries, std::size_t heads, const float* keys, const float* values, std::size_t count,
                std::size_t dim, const AttentionState& state, float* scratch) {
    attendKeys(queries, heads, keys, values, count, dim, state, scratch, chosen());
}

void mergeAttention(const AttentionState& into, const AttentionState& from, std::size_t heads, std::size_t dim) {
    for (std::size_t h = 0; h < heads; ++h) {
        // Nothing to add, and if both sides were empty, -inf minus -inf would give NaN. An empty
        // `into` alone is fine: its factor becomes 0 and it takes over `from`.
        if (from.highest[h] == -std::numeric_limits<float>::infinity()) continue;
        const float peak = std::max(into.highest[h], from.highest[h]);
        // Both sides move to the larger peak. With `into` at peak 1 and total 2, `from` at peak 3
        // and total 1.5, keep is e^-2 (0.135) and add is 1, so the total becomes about 1.77.
        const float keep = std::exp(into.highest[h] - peak), add = std::exp(from.highest[h] - peak);
        into.total[h] = into.total[h] * keep + from.total[h] * add;
        for (std::size_t i = 0; i < dim; ++i) {
            into.sums[h * dim + i] = into.sums[h * dim + i] * keep + from.sums[h * dim + i] * add;
        }
        into.highest[h] = peak;
    }
}

void finishAttention(const AttentionState& state, std::size_t heads, std::size_t dim, float* out) {
    for (std::size_t h = 0; h < heads; ++h) {
        // Needs at least one key per head, since a cleared state has total 0. The peak the weights
        // were relative to cancels out in this division.
        const float inverse = 1.0f / state.total[h];
        for (std::size_t i = 0; i < dim; ++i) out[h * dim + i] = state.sums[h * dim + i] * inverse;
    }
}

}  // namespace tovira::math
