/*
 * Splits the product into tiles held wholly in registers and runs them on the calling thread.
 * broadcastGemm walks depth blocks, then column strips, then row groups, and picks for each tile
 * the instance compiled for its row count. Partial sums pass from one depth block to the next
 * through c itself, so the blocks must run in order. broadcastGemm does not test the processor, so
 * broadcastGemmAvailable must have returned true first.
 */
#include "math/broadcast_gemm.h"

#include <immintrin.h>

#include <algorithm>

#include "math/cpu_features.h"

namespace tovira::math {
namespace {

// A tile is 8 rows of c by 48 columns (three vectors): 24 accumulators,
// which leaves the registers for the three rows of b and a broadcast. The
// depth is taken 256 at a time, so that the slice of b a tile reads
// (48 KB) stays in cache while every row tile of `a` passes over it.
constexpr std::size_t tileRows = 8;
constexpr std::size_t tileVectors = 3;
constexpr std::size_t tileColumns = 16 * tileVectors;
constexpr std::size_t depthBlock = 256;

// What a tile's sums begin from: nothing, c times beta, or c as an earlier depth block left it.
enum class Start { zero, scaled, accumulated };

template <std::size_t Rows>
__attribute__((target("avx512f"))) void tile(std::size_t depth, const float* a, std::size_t lda, const float* b,
                                             std::size_t ldb, float* c, std::size_t ldc, std::size_t columns, Start start,
                                             float beta) {
    __mmask16 masks[tileVectors];
    for (std::size_t v = 0; v < tileVectors; ++v) {
        const std::size_t from = 16 * v;
        // One mask bit per column in use: 20 columns give 0xFFFF, 0x000F and 0, and 48 give three
        // full masks.
        masks[v] = columns >= from + 16 ? __mmask16(0xFFFF)
                   : columns > from     ? __mmask16((1u << (columns - from)) - 1)
                                        : __mmask16(0);
    }
    __m512 sums[Rows][tileVectors];
    const __m512 scale = _mm512_set1_ps(beta);
#pragma GCC unroll 8
    for (std::size_t r = 0; r < Rows; ++r)
#pragma GCC unroll 3
        for (std::size_t v = 0; v < tileVectors; ++v) {
            if (start == Start::zero) {
                sums[r][v] = _mm512_setzero_ps();
            } else {
                // Masked-out lanes are not accessed, so a narrow tile neither reads nor writes
                // past its last column, here, in b or in the final store.
                const __m512 old = _mm512_maskz_loadu_ps(masks[v], c + r * ldc + 16 * v);
                sums[r][v] = start == Start::scaled ? _mm512_mul_ps(old, scale) : old;
            }
        }
    for (std::size_t k = 0; k < depth; ++k) {
        const float* row = b + k * ldb;
        __m512 values[tileVectors];
#pragma GCC unroll 3
        for (std::size_t v = 0; v < tileVectors; ++v) values[v] = _mm512_maskz_loadu_ps(masks[v], row + 16 * v);
#pragma GCC unroll 8
        for (std::size_t r = 0; r < Rows; ++r) {
            const __m512 weight = _mm512_set1_ps(a[r * lda + k]);
#pragma GCC unroll 3
            for (std::size_t v = 0; v < tileVectors; ++v) sums[r][v] = _mm512_fmadd_ps(weight, values[v], sums[r][v]);
        }
    }
#pragma GCC unroll 8
    for (std::size_t r = 0; r < Rows; ++r)
#pragma GCC unroll 3
        for (std::size_t v = 0; v < tileVectors; ++v) _mm512_mask_storeu_ps(c + r * ldc + 16 * v, masks[v], sums[r][v]);
}

using Tile = void (*)(std::size_t, const float*, std::size_t, const float*, std::size_t, float*, std::size_t, std::size_t,
                      Start, float);
// Entry r - 1 handles r rows; a row count fixed at compile time lets the row loops unroll fully.
constexpr Tile tiles[tileRows] = {tile<1>, tile<2>, tile<3>, tile<4>, tile<5>, tile<6>, tile<7>, tile<8>};

}  // namespace

bool broadcastGemmAvailable() {
    static const bool available = CpuFeatures::detect().avx512;
    return available;
}

void broadcastGemm(std::size_t m, std::size_t n, std::size_t k, const float* a, std::size_t lda, const float* b,
                   std::size_t ldb, float* c, std::size_t ldc, float beta) {
    if (m == 0 || n == 0) return;
    // With no depth the block loop would never run and c would miss its scaling. Beta 0 stores
    // plain zeros, since 0 times a NaN is still NaN.
    if (k == 0) {
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < n; ++j) c[i * ldc + j] = beta == 0.0f ? 0.0f : beta * c[i * ldc + j];
        return;
    }
    for (std::size_t k0 = 0; k0 < k; k0 += depthBlock) {
        const std::size_t depth = std::min(depthBlock, k - k0);
        // Beta must apply once: for k = 600 the depths are 256, 256 and 88, and only the first
        // scales or clears c.
        const Start start = k0 > 0 ? Start::accumulated : beta == 0.0f ? Start::zero : Start::scaled;
        for (std::size_t j0 = 0; j0 < n; j0 += tileColumns) {
            const std::size_t columns = std::min(tileColumns, n - j0);
            for (std::size_t i0 = 0; i0 < m; i0 += tileRows) {
                const std::size_t rows = std::min(tileRows, m - i0);
                tiles[rows - 1](depth, a + i0 * lda + k0, lda, b + k0 * ldb + j0, ldb, c + i0 * ldc + j0, ldc, columns, start,
                                beta);
            }
        }
    }
}

}  // namespace tovira::math
