/*
 * Multiplies rows of float tokens by a matrix of 16-bit floats without first expanding the whole
 * matrix. HalfWeights turns the stored rows into panels at construction, and halfGemm cuts panels
 * and tokens into tasks that the threads claim from a shared counter. A task sums its tile in a
 * scratch buffer of its thread, block of columns after block, and then moves the finished rows to
 * the output with bias and activation. The tile kernel is picked at run time by processor
 * features, so the AVX paths must stay behind halfKernelAvailable. expandRows goes the other way
 * and reads rows back as plain floats.
 */
#include "math/half_gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "math/cpu_features.h"
#include "math/half.h"
#include "math/thread_pool.h"
#include "math/tile_kernel.h"

namespace tovira::math {
namespace {

constexpr std::size_t panelRows = HalfWeights::panelRows;
// Columns a task takes at a time: a tile of panels' 256 columns (32 KB
// of halves) stays in the core's first cache while every tile of tokens
// passes over it.
constexpr std::size_t depthBlock = 256;

// Detection runs once, at the first call; the initialisation of a local static is thread-safe, so
// any thread may come first.
const CpuFeatures& features() {
    static const CpuFeatures detected = CpuFeatures::detect();
    return detected;
}

// One tile's work for one block of columns: up to a kernel's tokens by its
// panels. The first panel's values from the block's first column on (the
// next panel `panelHalves` on), the first token's (the next `aStride` on),
// and the sums of the first token (the next `cStride` on), started from
// what they hold when `add`, else from zero.
struct Tile {
    const std::uint16_t* halves;
    std::size_t panelHalves;
    const float* a;
    std::size_t aStride;
    std::size_t depth;
    float* c;
    std::size_t cStride;
    // False for the first block of columns, which makes the tile overwrite whatever the sums'
    // memory held before.
    bool add;
};

template <std::size_t Tokens, std::size_t Panels>
struct PortableTile {
    // Writes all sixteen lanes of a panel, zero-padded rows included, so the memory behind c needs
    // Panels · 16 floats per token even where the matrix has fewer rows left.
    static void run(const Tile& t) {
        for (std::size_t i = 0; i < Tokens; ++i)
            for (std::size_t r = 0; r < Panels * panelRows; ++r) {
                const std::uint16_t* w = t.halves + r / panelRows * t.panelHalves + r % panelRows;
                float sum = t.add ? t.c[i * t.cStride + r] : 0.0f;
                for (std::size_t k = 0; k < t.depth; ++k) sum += t.a[i * t.aStride + k] * fp16ToFloat(w[k * panelRows]);
                t.c[i * t.cStride + r] = sum;
            }
    }
};

// AVX2 with F16C: four tokens by one panel, eight registers of sums.
template <std::size_t Tokens, std::size_t Panels>
struct Avx2Tile {
    // The target attribute lets this one function use AVX2, FMA and F16C whatever the rest is
    // built for. Running it on a processor without them is an illegal instruction, hence the check
    // before kernelOf.
    __attribute__((target("avx2,fma,f16c"))) static void run(const Tile& t) {
        constexpr std::size_t halves = 2 * Panels;
        __m256 sums[Tokens][halves];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Tokens; ++i)
#pragma GCC unroll 8
            for (std::size_t h = 0; h < halves; ++h)
                sums[i][h] = t.add ? _mm256_loadu_ps(t.c + i * t.cStride + 8 * h) : _mm256_setzero_ps();
        for (std::size_t k = 0; k < t.depth; ++k) {
            __m256 w[halves];
#pragma GCC unroll 8
            // A panel's sixteen rows fill two registers: h / 2 picks the panel and h % 2 its half,
            // so h = 1 reads rows 8 to 15 of the first panel, 8 halves further on.
            for (std::size_t h = 0; h < halves; ++h)
                w[h] = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.halves + h / 2 * t.panelHalves + k * panelRows + 8 * (h % 2))));
#pragma GCC unroll 8
            for (std::size_t i = 0; i < Tokens; ++i) {
                const __m256 x = _mm256_broadcast_ss(t.a + i * t.aStride + k);
#pragma GCC unroll 8
                for (std::size_t h = 0; h < halves; ++h) sums[i][h] = _mm256_fmadd_ps(w[h], x, sums[i][h]);
            }
        }
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Tokens; ++i)
#pragma GCC unroll 8
            for (std::size_t h = 0; h < halves; ++h) _mm256_storeu_ps(t.c + i * t.cStride + 8 * h, sums[i][h]);
    }
};

// AVX-512: six tokens by four panels, 24 registers of sums, four of
// weights widened from halves as they are loaded, and a token's value
// broadcast.
template <std::size_t Tokens, std::size_t Panels>
struct WideTile {
    __attribute__((target("avx512f,avx512bw,avx512vl"))) static void run(const Tile& t) {
        // With six tokens and four panels, 24 sums, 4 weights and 1 broadcast take 29 of the 32
        // registers; a seventh token would need 33 and spill sums to memory.
        __m512 sums[Tokens][Panels];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Tokens; ++i)
#pragma GCC unroll 4
            for (std::size_t p = 0; p < Panels; ++p)
                sums[i][p] = t.add ? _mm512_loadu_ps(t.c + i * t.cStride + 16 * p) : _mm512_setzero_ps();
        const float* a[Tokens];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Tokens; ++i) a[i] = t.a + i * t.aStride;
        const std::uint16_t* halves = t.halves;
        // One column further is sixteen halves further, as a panel keeps its rows' values for a
        // column together.
        for (std::size_t k = 0; k < t.depth; ++k, halves += panelRows) {
            __m512 w[Panels];
#pragma GCC unroll 4
            for (std::size_t p = 0; p < Panels; ++p)
                w[p] = _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves + p * t.panelHalves)));
#pragma GCC unroll 8
            for (std::size_t i = 0; i < Tokens; ++i) {
                const __m512 x = _mm512_set1_ps(a[i][k]);
#pragma GCC unroll 4
                for (std::size_t p = 0; p < Panels; ++p) sums[i][p] = _mm512_fmadd_ps(w[p], x, sums[i][p]);
            }
        }
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Tokens; ++i)
#pragma GCC unroll 4
            for (std::size_t p = 0; p < Panels; ++p) _mm512_storeu_ps(t.c + i * t.cStride + 16 * p, sums[i][p]);
    }
};

using Kernel = TileKernel<Tile>;

constexpr auto portableTiles = tileTable<Tile, PortableTile, 4, 1>();
constexpr auto avx2Tiles = tileTable<Tile, Avx2Tile, 4, 1>();
constexpr auto wideTiles = tileTable<Tile, WideTile, 6, 4>();

// Does not check the processor; halfGemm does so before it calls. The numbers repeat the sizes
// given to tileTable above and must change with them, since halfGemm cuts the work by them.
Kernel kernelOf(HalfKernel kind) {
    switch (kind) {
        case HalfKernel::avx2:
            return {avx2Tiles.data(), 4, 1};
        case HalfKernel::avx512:
            return {wideTiles.data(), 6, 4};
        case HalfKernel::portable:
            break;
    }
    return {portableTiles.data(), 4, 1};
}

}  // namespace

// Expects rows · columns values. With 20 rows of 3 columns there are 2 panels of 48 halves, so 60
// values grow to 96; row 17, column 2 is lane 1 of panel 1 and moves from place 5 of that panel to
// place 2 · 16 + 1 = 33.
HalfWeights::HalfWeights(std::vector<std::uint16_t> halves, std::size_t rows, std::size_t columns)
    : rows_(rows), columns_(columns), halves_(std::move(halves)) {
    const std::size_t panelHalves = panelRows * columns;
    halves_.resize(panels() * panelHalves, 0);
    std::vector<std::uint16_t> panel(panelHalves);
    for (std::size_t p = 0; p < panels(); ++p) {
        std::uint16_t* values = halves_.data() + p * panelHalves;
        // The turn writes to places whose old values are still to be read, so it reads from a
        // copy. One panel's copy is enough because a panel's values stay within its own memory.
        std::copy(values, values + panelHalves, panel.begin());
        for (std::size_t lane = 0; lane < panelRows; ++lane)
            for (std::size_t k = 0; k < columns; ++k) values[k * panelRows + lane] = panel[lane * columns + k];
    }
}

namespace {

// Sixteen of a row's values at a time where the processor has AVX-512: the
// 32-bit words that hold them, a panel's column (32 bytes) apart, gathered,
// the row's half of each word taken and widened. A convolution's weights
// are expanded this way at every product, where one value at a time was a
// fifth of its time.
__attribute__((target("avx512f,avx512bw,avx512vl"))) std::size_t expandRowWide(const std::uint16_t* panel, std::size_t lane,
                                                                             std::size_t columns, float* target) {
    // Indices count 32-bit words, eight to a column, each holding two neighbouring lanes. Lane 5
    // gives words 2, 10, 18 and so on, and being odd it sits in the upper half of each, which the
    // shift by 16 brings down.
    const __m512i words = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                                              _mm512_set1_epi32(int(panelRows / 2))),
                                           _mm512_set1_epi32(int(lane / 2)));
    const int shift = lane % 2 ? 16 : 0;
    std::size_t k = 0;
    for (; k + 16 <= columns; k += 16) {
        const __m512i gathered = _mm512_i32gather_epi32(words, panel + k * panelRows, 4);
        // The narrowing keeps the low 16 bits, which drops the neighbouring lane's value when the
        // lane is even and nothing was shifted.
        const __m256i halves = _mm512_cvtepi32_epi16(_mm512_srli_epi32(gathered, unsigned(shift)));
        _mm512_storeu_ps(target + k, _mm512_cvtph_ps(halves));
    }
    // Columns done, a multiple of 16; the caller converts the rest one at a time.
    return k;
}

}  // namespace

// Needs room for (end - begin) · columns floats at out, and end no greater than rows(). Row 35,
// for example, is lane 3 of panel 2, its values sixteen halves apart.
void HalfWeights::expandRows(std::size_t begin, std::size_t end, float* out) const {
    const bool wide = features().avx512;
    for (std::size_t row = begin; row < end; ++row) {
        const std::uint16_t* values = panel(row / panelRows) + row % panelRows;
        float* target = out + (row - begin) * columns_;
        const std::size_t done = wide ? expandRowWide(panel(row / panelRows), row % panelRows, columns_, target) : 0;
        for (std::size_t k = done; k < columns_; ++k) target[k] = fp16ToFloat(values[k * panelRows]);
    }
}

bool halfKernelAvailable(HalfKernel kernel) {
    switch (kernel) {
        case HalfKernel::avx2:
            // All three are asked for because the AVX2 tile is compiled for all three.
            return features().avx2 && features().fma && features().f16c;
        case HalfKernel::avx512:
            return features().avx512;
        case HalfKernel::portable:
            break;
    }
    return true;
}

void halfGemm(const HalfWeights& w, const float* a, std::size_t count, std::size_t aStride, float* c, std::size_t cStride,
              const float* bias, ThreadPool* pool, Activation activation) {
    const HalfKernel kernel = halfKernelAvailable(HalfKernel::avx512) ? HalfKernel::avx512
                              : halfKernelAvailable(HalfKernel::avx2) ? HalfKernel::avx2
                                                                      : HalfKernel::portable;
    halfGemm(w, a, count, aStride, c, cStride, bias, pool, kernel, activation);
}

void halfGemm(const HalfWeights& w, const float* a, std::size_t count, std::size_t aStride, float* c, std::size_t cStride,
              const float* bias, ThreadPool* pool, HalfKernel kind, Activation activation) {
    // Returns with c untouched; a matrix with rows but no columns goes on, as its output is still
    // the bias.
    if (count == 0 || w.rows() == 0) return;
    const Kernel kernel = kernelOf(halfKernelAvailable(kind) ? kind : HalfKernel::portable);
    // Rounded up, so the last tile may be smaller: 100 rows are 7 panels, which at four panels a
    // tile make 2 tiles, the second of 3 panels.
    const std::size_t rowTiles = (w.panels() + kernel.panels - 1) / kernel.panels;
    const std::size_t tokenTiles = (count + kernel.tokens - 1) / kernel.tokens;
    const std::size_t threads = pool ? pool->threads() : 1;
    const TaskSplit split(rowTiles, tokenTiles, threads);
    const std::size_t shares = split.shares, shareTiles = split.shareTiles, tasks = split.tasks;
    const std::size_t panelHalves = w.columns() * panelRows;
    // Threads take the next task as they finish one, so a slow thread holds up no fixed portion.
    // Tasks cover separate rows or tokens of c and need no lock.
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t, std::size_t) {
        // Kept by the thread between tasks and calls, so it may hold old sums; the first block's
        // tiles overwrite them.
        thread_local std::vector<float> scratch;
        for (std::size_t task = next.fetch_add(1); task < tasks; task = next.fetch_add(1)) {
            // A task number combines a tile of rows (task / shares) and a share of the tokens
            // (task % shares). With 2 shares, task 3 is row tile 1, token share 1.
            const std::size_t panel0 = task / shares * kernel.panels, panels = std::min(kernel.panels, w.panels() - panel0);
            const std::size_t t0 = task % shares * shareTiles * kernel.tokens, t1 = std::min(count, t0 + shareTiles * kernel.tokens);
            // Sums by token a cache line more than the tile's rows apart,
            // not c's own tokens a power of two apart.
            const std::size_t stride = panels * panelRows + 16;
            scratch.resize((t1 - t0) * stride);
            // Without columns no tile runs, and old sums would otherwise reach c.
            if (w.columns() == 0) std::fill(scratch.begin(), scratch.end(), 0.0f);
            // Columns are the outer loop, so a block's weights serve all the task's tokens before
            // the next is read. 600 columns go as 256, 256 and 88, the later two added to the
            // first's sums.
            for (std::size_t k0 = 0; k0 < w.columns(); k0 += depthBlock)
                for (std::size_t t = t0; t < t1; t += kernel.tokens)
                    kernel.tile(std::min(kernel.tokens, t1 - t), panels)(
                        {w.panel(panel0) + k0 * panelRows, panelHalves, a + t * aStride + k0, aStride,
                         std::min(depthBlock, w.columns() - k0), scratch.data() + (t - t0) * stride, stride, k0 > 0});
            // Cuts off the padding lanes: the tiles computed whole panels, but c has room for
            // w.rows() values a token only.
            const std::size_t row0 = panel0 * panelRows, rows = std::min(w.rows(), row0 + panels * panelRows) - row0;
            // Applied in scratch, once the sums over all columns are complete; the bias pointer is
            // moved on so that its first value belongs to row0.
            if (activation != Activation::none) {
                applyBiasAndActivation(activation, scratch.data(), stride, t1 - t0, 0, rows, bias ? bias + row0 : nullptr);
                for (std::size_t t = t0; t < t1; ++t)
                    std::copy(scratch.data() + (t - t0) * stride, scratch.data() + (t - t0) * stride + rows, c + t * cStride + row0);
                continue;
            }
            for (std::size_t t = t0; t < t1; ++t) {
                const float* from = scratch.data() + (t - t0) * stride;
                float* target = c + t * cStride + row0;
                if (bias)
                    for (std::size_t r = 0; r < rows; ++r) target[r] = bias[row0 + r] + from[r];
                else
                    std::copy(from, from + rows, target);
            }
        }
    };
    // The work ignores the range it is given and claims tasks until none are left, so the single
    // call on the calling thread does them all.
    if (pool && tasks > 1)
        pool->parallelFor(std::min(threads, tasks), work);
    else
        work(0, 1);
}

}  // namespace tovira::math
