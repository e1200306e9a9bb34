#include "math/query_attention.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/activations.h"
#include "math/cpu_features.h"

namespace tovira::math {
namespace {

float dotPortable(const float* a, const float* b, std::size_t n) {
    float total = 0;
    for (std::size_t i = 0; i < n; ++i) total += a[i] * b[i];
    return total;
}

void addScaledPortable(float* to, const float* row, float weight, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) to[i] += weight * row[i];
}

__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, std::size_t n) {
    __m256 sum[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            sum[k] = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8 * k), _mm256_loadu_ps(b + i + 8 * k), sum[k]);
        }
    }
    for (; i + 8 <= n; i += 8) sum[0] = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), sum[0]);
    const __m256 all = _mm256_add_ps(_mm256_add_ps(sum[0], sum[1]), _mm256_add_ps(sum[2], sum[3]));
    const __m128 folded = _mm_add_ps(_mm256_castps256_ps128(all), _mm256_extractf128_ps(all, 1));
    const __m128 pairs = _mm_add_ps(folded, _mm_movehl_ps(folded, folded));
    float total = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
    for (; i < n; ++i) total += a[i] * b[i];
    return total;
}

__attribute__((target("avx2,fma"))) void addScaledAvx2(float* to, const float* row, float weight, std::size_t n) {
    const __m256 w = _mm256_set1_ps(weight);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(to + i, _mm256_fmadd_ps(w, _mm256_loadu_ps(row + i), _mm256_loadu_ps(to + i)));
    for (; i < n; ++i) to[i] += weight * row[i];
}

template <float (*dot)(const float*, const float*, std::size_t),
          void (*addScaled)(float*, const float*, float, std::size_t)>
void attendWith(const float* queries, std::size_t heads, const float* keys, const float* values, std::size_t count,
                std::size_t dim, const AttentionState& state, float* scratch) {
    if (count == 0) return;
    for (std::size_t h = 0; h < heads; ++h) {
        float* scores = scratch + h * count;
        float peak = state.highest[h];
        for (std::size_t j = 0; j < count; ++j) {
            scores[j] = dot(queries + h * dim, keys + j * dim, dim);
            peak = std::max(peak, scores[j]);
        }
        float* sums = state.sums + h * dim;
        if (peak > state.highest[h]) {
            // The running sums were on the old largest score.
            const float rescale = std::exp(state.highest[h] - peak);
            state.total[h] *= rescale;
            for (std::size_t i = 0; i < dim; ++i) sums[i] *= rescale;
            state.highest[h] = peak;
        }
        for (std::size_t j = 0; j < count; ++j) scores[j] -= peak;
        expInPlace(scores, count);
        float total = 0;
        for (std::size_t j = 0; j < count; ++j) {
            total += scores[j];
            addScaled(sums, values + j * dim, scores[j], dim);
        }
        state.total[h] += total;
    }
}

AttentionKernel chosen() {
    static const AttentionKernel kernel = [] {
        const CpuFeatures features = CpuFeatures::detect();
        return features.avx2 && features.fma ? AttentionKernel::avx2 : AttentionKernel::portable;
    }();
    return kernel;
}

}  // namespace

void clearAttention(const AttentionState& state, std::size_t heads, std::size_t dim) {
    std::fill(state.highest, state.highest + heads, -std::numeric_limits<float>::infinity());
    std::fill(state.total, state.total + heads, 0.0f);
    std::fill(state.sums, state.sums + heads * dim, 0.0f);
}

void attendKeys(const float* queries, std::size_t heads, const float* keys, const float* values, std::size_t count,
                std::size_t dim, const AttentionState& state, float* scratch, AttentionKernel kernel) {
    if (kernel == AttentionKernel::avx2) {
        attendWith<dotAvx2, addScaledAvx2>(queries, heads, keys, values, count, dim, state, scratch);
    } else {
        attendWith<dotPortable, addScaledPortable>(queries, heads, keys, values, count, dim, state, scratch);
    }
}

void attendKeys(const float* queries, std::size_t heads, const float* keys, const float* values, std::size_t count,
                std::size_t dim, const AttentionState& state, float* scratch) {
    attendKeys(queries, heads, keys, values, count, dim, state, scratch, chosen());
}

void mergeAttention(const AttentionState& into, const AttentionState& from, std::size_t heads, std::size_t dim) {
    for (std::size_t h = 0; h < heads; ++h) {
        if (from.highest[h] == -std::numeric_limits<float>::infinity()) continue;
        const float peak = std::max(into.highest[h], from.highest[h]);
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
        const float inverse = 1.0f / state.total[h];
        for (std::size_t i = 0; i < dim; ++i) out[h * dim + i] = state.sums[h * dim + i] * inverse;
    }
}

}  // namespace tovira::math
