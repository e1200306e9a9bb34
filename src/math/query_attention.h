#pragma once

#include <cstddef>

namespace tovira::math {

// Attention of one position's query heads over keys and values, for a
// decoded token: a few query rows against a cache of rows, each read once.
// The keys come in runs, each merged into a running softmax per head (the
// largest score so far, the sum of the weights on it, and the values summed
// with those weights), so that runs taken by different threads join after.
struct AttentionState {
    float* highest = nullptr;  // [heads], -inf before the first key
    float* total = nullptr;    // [heads]
    float* sums = nullptr;     // [heads × dim]
};

// Starts `heads` rows of state: no key seen.
void clearAttention(const AttentionState& state, std::size_t heads, std::size_t dim);

// Merges `count` keys and values (rows of `dim`, scores q·k unscaled) into
// the state of `heads` query rows [heads × dim]; `scratch` holds heads ×
// count floats.
void attendKeys(const float* queries, std::size_t heads, const float* keys, const float* values, std::size_t count,
                std::size_t dim, const AttentionState& state, float* scratch);

// Merges state `from` into `into` (both of `heads` rows).
void mergeAttention(const AttentionState& into, const AttentionState& from, std::size_t heads, std::size_t dim);

// The attended values of a state, sums over total, into out[heads × dim].
void finishAttention(const AttentionState& state, std::size_t heads, std::size_t dim, float* out);

// attendKeys with a chosen kernel, for tests that compare them.
enum class AttentionKernel { portable, avx2 };
void attendKeys(const float* queries, std::size_t heads, const float* keys, const float* values, std::size_t count,
                std::size_t dim, const AttentionState& state, float* scratch, AttentionKernel kernel);

}  // namespace tovira::math
