#pragma once

#include <cstddef>
#include <span>

namespace tovira::math {

class ThreadPool;

// Keys and values at consecutive positions, as a cache holds them: row i
// (`dim` floats) of each key head at position `firstPosition + i`, the
// rows of key head g `headStride` floats after those of head g − 1.
struct KeyRun {
    const float* keys = nullptr;
    const float* values = nullptr;
    std::size_t length = 0;
    std::size_t firstPosition = 0;
    std::size_t headStride = 0;
};

// A chunk of prompt tokens' queries, at positions `firstPosition` …
// `firstPosition + count - 1`: for each, `keyHeads · headsPerKey` heads of
// `dim` floats, head h reading key head h / headsPerKey. A query sees the
// keys at its own position and before, the last `window` of them where
// `window` is not 0 (a sliding layer).
struct ChunkAttention {
    std::size_t dim = 0;
    std::size_t keyHeads = 0;
    std::size_t headsPerKey = 0;
    std::size_t window = 0;
    std::size_t firstPosition = 0;
    std::size_t count = 0;
};

// out[c][h] = Σ_j softmax_j(q[c][h] · k_j) v_j over the keys of `runs` that
// query c sees, in the layout of the queries; scores are not scaled. The
// keys go in blocks that every query of a task sees whole, in part (masked)
// or not at all (left out), with a running softmax across the blocks, so a
// chunk's queries meet only what their masks allow of a long cache.
void attendChunk(const ChunkAttention& shape, const float* queries, std::span<const KeyRun> runs, float* out,
                 ThreadPool& pool);

// The same with a chosen kernel, for tests and benchmarks that compare them:
// the products in AVX-512 or AVX2 vectors (heads of a multiple of 16 or 8),
// or in plain loops.
enum class ChunkAttentionKernel { plain, avx2, avx512 };
void attendChunk(const ChunkAttention& shape, const float* queries, std::span<const KeyRun> runs, float* out,
                 ThreadPool& pool, ChunkAttentionKernel kernel);
// The kernel attendChunk takes for heads of `dim` on this processor.
ChunkAttentionKernel chosenChunkAttentionKernel(std::size_t dim);

}  // namespace tovira::math
