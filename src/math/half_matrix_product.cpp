#include "math/half_matrix_product.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "math/cpu_features.h"
#include "math/half.h"
#include "math/thread_pool.h"

namespace tovira::math {
namespace {

const CpuFeatures& features() {
    static const CpuFeatures detected = CpuFeatures::detect();
    return detected;
}

// A tile of R weight rows by M rows of a: sums[i · R + j] is the product of
// a's row i with the weight row j. Every sum is one chain of fused
// multiply-adds over the columns in order, a step at a time, the last step
// zero-padded, then added across the lanes the same way: what tile it lies
// in does not change it.
template <int R, int M>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void wideTile(const std::uint16_t* w, std::size_t columns, const float* a,
                                                                   float* sums) {
    __m512 acc[M][R] = {};
    // The next tile's rows, which follow these, are fetched a line at a
    // time as this one goes: reading eight rows side by side, the processor
    // sees eight short runs and fetches none of them ahead by itself.
    const char* next = reinterpret_cast<const char*>(w + R * columns);
    std::size_t k = 0;
    for (; k + 16 <= columns; k += 16) {
        for (int p = 0; p < R / 2; ++p) _mm_prefetch(next + k * 2 * R + p * 64, _MM_HINT_T0);
        __m512 weight[R];
        for (int j = 0; j < R; ++j)
            weight[j] = _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + j * columns + k)));
        for (int i = 0; i < M; ++i) {
            const __m512 value = _mm512_loadu_ps(a + i * columns + k);
            for (int j = 0; j < R; ++j) acc[i][j] = _mm512_fmadd_ps(weight[j], value, acc[i][j]);
        }
    }
    if (k < columns) {
        const auto mask = __mmask16((1u << (columns - k)) - 1);
        __m512 weight[R];
        for (int j = 0; j < R; ++j) weight[j] = _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(mask, w + j * columns + k));
        for (int i = 0; i < M; ++i) {
            const __m512 value = _mm512_maskz_loadu_ps(mask, a + i * columns + k);
            for (int j = 0; j < R; ++j) acc[i][j] = _mm512_fmadd_ps(weight[j], value, acc[i][j]);
        }
    }
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < R; ++j) sums[i * R + j] = _mm512_reduce_add_ps(acc[i][j]);
}

__attribute__((target("avx2,fma"))) inline float sumOfLanes(__m256 v) {
    const __m128 pair = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 two = _mm_add_ps(pair, _mm_movehl_ps(pair, pair));
    return _mm_cvtss_f32(_mm_add_ss(two, _mm_shuffle_ps(two, two, 1)));
}

// One step of eight columns from `k` on, for every pair of rows.
template <int R, int M>
__attribute__((target("avx2,fma,f16c"))) inline void avx2Step(__m256 (&acc)[M][R], std::size_t k, const std::uint16_t* const* rows,
                                                              const float* const* values) {
    __m256 weight[R];
    for (int j = 0; j < R; ++j) weight[j] = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + k)));
    for (int i = 0; i < M; ++i) {
        const __m256 value = _mm256_loadu_ps(values[i] + k);
        for (int j = 0; j < R; ++j) acc[i][j] = _mm256_fmadd_ps(weight[j], value, acc[i][j]);
    }
}

template <int R, int M>
__attribute__((target("avx2,fma,f16c"))) void avx2Tile(const std::uint16_t* w, std::size_t columns, const float* a,
                                                       float* sums) {
    __m256 acc[M][R] = {};
    const std::uint16_t* rows[R];
    const float* values[M];
    for (int j = 0; j < R; ++j) rows[j] = w + j * columns;
    for (int i = 0; i < M; ++i) values[i] = a + i * columns;
    // As in the wide tile, the next tile's rows are fetched as this one goes.
    const char* next = reinterpret_cast<const char*>(w + R * columns);
    std::size_t k = 0;
    for (; k + 8 <= columns; k += 8) {
        for (int p = 0; p < (R + 3) / 4; ++p) _mm_prefetch(next + k * 2 * R + p * 64, _MM_HINT_T0);
        avx2Step<R, M>(acc, k, rows, values);
    }
    if (k < columns) {
        // The last step from zero-padded copies of the rows' ends.
        std::uint16_t tailRows[R][8] = {};
        float tailValues[M][8] = {};
        const std::size_t left = columns - k;
        for (int j = 0; j < R; ++j) {
            std::memcpy(tailRows[j], rows[j] + k, left * sizeof(std::uint16_t));
            rows[j] = tailRows[j];
        }
        for (int i = 0; i < M; ++i) {
            std::memcpy(tailValues[i], values[i] + k, left * sizeof(float));
            values[i] = tailValues[i];
        }
        avx2Step<R, M>(acc, 0, rows, values);
    }
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < R; ++j) sums[i * R + j] = sumOfLanes(acc[i][j]);
}

template <int R, int M>
void portableTile(const std::uint16_t* w, std::size_t columns, const float* a, float* sums) {
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < R; ++j) {
            float sum = 0;
            for (std::size_t k = 0; k < columns; ++k) sum += fp16ToFloat(w[j * columns + k]) * a[i * columns + k];
            sums[i * R + j] = sum;
        }
}

using Tile = void (*)(const std::uint16_t*, std::size_t, const float*, float*);

// The tiles of a kernel: R rows by M = 1…4 rows of a, R = 8 for one row
// of a (eight chains keep the multiply-adds busy), 4 for more, 1 for the
// rows left over.
struct Tiles {
    Tile wide[4];
    Tile narrow[4];
    Tile single[4];
};

template <template <int, int> class Kernel>
constexpr Tiles tilesOf() {
    return {{Kernel<8, 1>::run, Kernel<4, 2>::run, Kernel<4, 3>::run, Kernel<4, 4>::run},
            {Kernel<4, 1>::run, Kernel<4, 2>::run, Kernel<4, 3>::run, Kernel<4, 4>::run},
            {Kernel<1, 1>::run, Kernel<1, 2>::run, Kernel<1, 3>::run, Kernel<1, 4>::run}};
}

template <int R, int M>
struct Wide {
    static void run(const std::uint16_t* w, std::size_t columns, const float* a, float* sums) { wideTile<R, M>(w, columns, a, sums); }
};
template <int R, int M>
struct Avx2 {
    static void run(const std::uint16_t* w, std::size_t columns, const float* a, float* sums) { avx2Tile<R, M>(w, columns, a, sums); }
};
template <int R, int M>
struct Portable {
    static void run(const std::uint16_t* w, std::size_t columns, const float* a, float* sums) {
        portableTile<R, M>(w, columns, a, sums);
    }
};

const Tiles& tiles(HalfKernel kernel) {
    static constexpr Tiles wide = tilesOf<Wide>(), avx2 = tilesOf<Avx2>(), portable = tilesOf<Portable>();
    switch (kernel) {
        case HalfKernel::avx512: return wide;
        case HalfKernel::avx2: return avx2;
        case HalfKernel::portable: break;
    }
    return portable;
}

// Rows [begin, end) of the product: tiles of rows, each over every row of a
// while its weights stay in the core's first cache.
void productRows(const Tiles& kernel, const HalfMatrix& w, const float* a, std::size_t m, float* c, bool accumulate,
                 std::size_t begin, std::size_t end) {
    float sums[4 * 8];
    const auto place = [&](std::size_t row, std::size_t height, std::size_t first, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t j = 0; j < height; ++j) {
                float& target = c[(first + i) * w.rows + row + j];
                target = accumulate ? target + sums[i * height + j] : sums[i * height + j];
            }
    };
    const std::size_t height = m == 1 ? 8 : 4;
    const Tile* tile = m == 1 ? kernel.wide : kernel.narrow;
    std::size_t row = begin;
    for (; row + height <= end; row += height)
        for (std::size_t first = 0; first < m; first += 4) {
            const std::size_t count = std::min<std::size_t>(4, m - first);
            tile[count - 1](w.values + row * w.columns, w.columns, a + first * w.columns, sums);
            place(row, height, first, count);
        }
    for (; row < end; ++row)
        for (std::size_t first = 0; first < m; first += 4) {
            const std::size_t count = std::min<std::size_t>(4, m - first);
            kernel.single[count - 1](w.values + row * w.columns, w.columns, a + first * w.columns, sums);
            place(row, 1, first, count);
        }
}

// Below this many weights a product stays on the calling thread: handing
// out the ranges would cost more than reading them.
constexpr std::size_t weightsPerRange = std::size_t(1) << 15;

}  // namespace

bool halfKernelAvailable(HalfKernel kernel) {
    switch (kernel) {
        case HalfKernel::avx512: return features().avx512;
        case HalfKernel::avx2: return features().avx2 && features().fma && features().f16c;
        case HalfKernel::portable: break;
    }
    return true;
}

HalfKernel chosenHalfKernel() {
    if (halfKernelAvailable(HalfKernel::avx512)) return HalfKernel::avx512;
    if (halfKernelAvailable(HalfKernel::avx2)) return HalfKernel::avx2;
    return HalfKernel::portable;
}

void halfMatrixProduct(const HalfMatrix& w, const float* a, std::size_t m, float* c, bool accumulate, ThreadPool* pool) {
    halfMatrixProduct(w, a, m, c, accumulate, pool, chosenHalfKernel());
}

void halfMatrixProduct(const HalfMatrix& w, const float* a, std::size_t m, float* c, bool accumulate, ThreadPool* pool,
                       HalfKernel kernel) {
    if (m == 0 || w.rows == 0) return;
    const Tiles& chosen = tiles(halfKernelAvailable(kernel) ? kernel : HalfKernel::portable);
    const auto body = [&](std::size_t begin, std::size_t end) { productRows(chosen, w, a, m, c, accumulate, begin, end); };
    const std::size_t grain = std::max<std::size_t>(8, weightsPerRange / std::max<std::size_t>(w.columns, 1));
    if (pool && w.rows >= 2 * grain)
        pool->parallelFor(w.rows, body, grain);
    else
        body(0, w.rows);
}

}  // namespace tovira::math
