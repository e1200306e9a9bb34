/*
 * Transposes a float matrix, writing or adding each value into the destination. The entry point
 * splits the matrix into whole eight by eight tiles, turned in AVX2 registers, and the leftover
 * edges, which a scalar loop handles. Which path runs depends on the requested kernel and on
 * processor features detected once. Source and destination must not overlap, since later tiles
 * read a after earlier ones have written c.
 */
#include "math/matrix_turn.h"

#include <immintrin.h>

#include "math/cpu_features.h"

namespace tovira::math {
namespace {

// Eight rows of eight floats turned in registers: value j of row i to
// c[j · cStride + i].
__attribute__((target("avx2,fma"))) void turnTileAvx2(const float* a, std::size_t aStride, float* c, std::size_t cStride,
                                                      bool accumulate) {
    __m256 r[8], t[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(a + i * aStride);
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
        // Interleaving works within each 128-bit half: t[0] becomes a0 b0 a1 b1 | a4 b4 a5 b5 for
        // rows a and b.
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 8; i += 4) {
        r[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xee);
        r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xee);
    }
    // r[0..3] hold values 0, 1, 2, 3 of rows 0–3 (low half) and values
    // 4–7 (high half); r[4..7] the same of rows 4–7.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m256 low = _mm256_permute2f128_ps(r[i], r[i + 4], 0x20), high = _mm256_permute2f128_ps(r[i], r[i + 4], 0x31);
        float* first = c + std::size_t(i) * cStride;
        float* second = c + std::size_t(i + 4) * cStride;
        // Without accumulate c is never read, so it may start uninitialised.
        _mm256_storeu_ps(first, accumulate ? _mm256_add_ps(_mm256_loadu_ps(first), low) : low);
        _mm256_storeu_ps(second, accumulate ? _mm256_add_ps(_mm256_loadu_ps(second), high) : high);
    }
}

void turnPlain(const float* a, std::size_t rowBegin, std::size_t rowEnd, std::size_t columnBegin, std::size_t columnEnd,
               std::size_t aStride, float* c, std::size_t cStride, bool accumulate) {
    for (std::size_t i = rowBegin; i < rowEnd; ++i)
        for (std::size_t j = columnBegin; j < columnEnd; ++j) {
            float& target = c[j * cStride + i];
            target = accumulate ? target + a[i * aStride + j] : a[i * aStride + j];
        }
}

}  // namespace

// The tile code is compiled for AVX2 and FMA together, so both must be present before it may run.
bool matrixTurnAvailable(MatrixTurnKernel kernel) {
    static const CpuFeatures features = CpuFeatures::detect();
    return kernel == MatrixTurnKernel::portable || (features.avx2 && features.fma);
}

MatrixTurnKernel chosenMatrixTurn() {
    return matrixTurnAvailable(MatrixTurnKernel::avx2) ? MatrixTurnKernel::avx2 : MatrixTurnKernel::portable;
}

void turnMatrix(const float* a, std::size_t rows, std::size_t columns, std::size_t aStride, float* c, std::size_t cStride,
                bool accumulate, MatrixTurnKernel kernel) {
    const bool tiles = kernel == MatrixTurnKernel::avx2 && matrixTurnAvailable(kernel);
    // With no tiles both are zero, and the second turnPlain call covers the whole matrix.
    const std::size_t wholeRows = tiles ? rows / 8 * 8 : 0, wholeColumns = tiles ? columns / 8 * 8 : 0;
    for (std::size_t i = 0; i < wholeRows; i += 8)
        for (std::size_t j = 0; j < wholeColumns; j += 8)
            turnTileAvx2(a + i * aStride + j, aStride, c + j * cStride + i, cStride, accumulate);
    // The two edges are disjoint, so accumulate adds each value once: for 10 × 19, rows 0–7 of
    // columns 16–18 here, then rows 8–9 in full.
    turnPlain(a, 0, wholeRows, wholeColumns, columns, aStride, c, cStride, accumulate);
    turnPlain(a, wholeRows, rows, 0, columns, aStride, c, cStride, accumulate);
}

}  // namespace tovira::math
