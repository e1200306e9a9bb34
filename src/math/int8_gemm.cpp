#include "math/int8_gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

#include "math/cpu_features.h"
#include "math/matrix_turn.h"
#include "math/thread_pool.h"
#include "math/tile_kernel.h"
#include "math/unaligned.h"

namespace tovira::math {
namespace {

const CpuFeatures& features() {
    static const CpuFeatures detected = CpuFeatures::detect();
    return detected;
}

constexpr int activationLevels = 63;
constexpr int codeShift = 128;
constexpr std::size_t panelRows = Int8Weights::panelRows;
// A quad of columns of a panel: sixteen rows' four codes.
constexpr std::size_t quadBytes = 4 * panelRows;

// The activations as the kernels read them: each token's integers in its
// own row, as the token's values lay, and per token and block the scale
// of the integers and their sum ([token][block]).
struct QuantizedActivations {
    std::size_t stride = 0;
    std::vector<std::int8_t> values;
    std::vector<float> scales, sums;
};

// One token's values of one block rounded to integers on the block's own
// scale; `read(j)` gives value j of the block.
template <class Read>
void quantizeBlock(Read&& read, std::size_t columns, std::int8_t* out, float& scale, float& sum) {
    float largest = 0.0f;
    for (std::size_t j = 0; j < columns; ++j) largest = std::max(largest, std::fabs(read(j)));
    scale = largest > 0.0f ? largest / float(activationLevels) : 1.0f;
    const float inverse = 1.0f / scale;
    const float levels = float(activationLevels);
    int total = 0;
    for (std::size_t j = 0; j < columns; ++j) {
        const int q = int(std::clamp(std::nearbyint(read(j) * inverse), -levels, levels));
        total += q;
        out[j] = std::int8_t(q);
    }
    sum = float(total);
}

// The same for a block of adjacent values, eight at a time with AVX2: the
// same rounding (to nearest, ties to even), so the same integers.
__attribute__((target("avx2,fma"))) void quantizeBlockAvx2(const float* x, std::size_t columns, std::int8_t* out,
                                                           float& scale, float& sum) {
    const __m256 signless = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 largest = _mm256_setzero_ps();
    for (std::size_t j = 0; j < columns; j += 8) largest = _mm256_max_ps(largest, _mm256_and_ps(_mm256_loadu_ps(x + j), signless));
    __m128 half = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
    half = _mm_max_ps(half, _mm_movehl_ps(half, half));
    half = _mm_max_ss(half, _mm_shuffle_ps(half, half, 1));
    const float top = _mm_cvtss_f32(half);
    scale = top > 0.0f ? top / float(activationLevels) : 1.0f;
    const __m256 inverse = _mm256_set1_ps(1.0f / scale);
    const __m256i low = _mm256_set1_epi32(-activationLevels), high = _mm256_set1_epi32(activationLevels);
    __m256i total = _mm256_setzero_si256();
    for (std::size_t j = 0; j < columns; j += 8) {
        __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + j), inverse));
        q = _mm256_min_epi32(_mm256_max_epi32(q, low), high);
        total = _mm256_add_epi32(total, q);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi16(words, words));
    }
    __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4e));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xb1));
    sum = float(_mm_cvtsi128_si32(sums));
}

void quantize(const Int8Weights& w, Int8Activations a, QuantizedActivations& out, ThreadPool* pool) {
    const std::size_t columns = w.columns(), blocks = w.blocks(), blockColumns = w.blockColumns();
    const bool avx2 = features().avx2 && features().fma && blockColumns % 8 == 0;
    // A convolution's columns, the tokens side by side, are turned into a
    // token's values side by side first, so that the vector rounding takes
    // them: a value at a time, a column's stride apart, the rounding cost
    // the pointwise convolutions of a speech encoder a tenth of their time.
    // Kept on the calling thread; the workers see it through the reference.
    thread_local std::vector<float> keptTurned;
    std::vector<float>& turned = keptTurned;
    if (a.columnStride != 1 && a.tokenStride == 1 && avx2) {
        turned.resize(a.count * columns);
        // Eight tokens at a time, turned in registers (math/matrix_turn.h).
        const std::size_t whole = (a.count + 7) / 8;
        const auto turn = [&](std::size_t begin, std::size_t end) {
            const std::size_t t0 = 8 * begin, t1 = std::min(a.count, 8 * end);
            turnMatrix(a.values + t0, columns, t1 - t0, a.columnStride, turned.data() + t0 * columns, columns);
        };
        if (pool && whole > 1)
            pool->parallelFor(whole, turn);
        else
            turn(0, whole);
        a = {turned.data(), a.count, columns, 1};
    }
    out.stride = columns;
    out.values.resize(a.count * columns);
    out.scales.resize(a.count * blocks);
    out.sums.resize(a.count * blocks);
    const auto pack = [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            for (std::size_t b = 0; b < blocks; ++b) {
                std::int8_t* target = out.values.data() + t * columns + b * blockColumns;
                const float* first = a.values + t * a.tokenStride + b * blockColumns * a.columnStride;
                const std::size_t stride = a.columnStride;
                float& scale = out.scales[t * blocks + b];
                float& sum = out.sums[t * blocks + b];
                if (stride == 1 && avx2)
                    quantizeBlockAvx2(first, blockColumns, target, scale, sum);
                else
                    quantizeBlock([first, stride](std::size_t j) { return first[j * stride]; }, blockColumns, target, scale, sum);
            }
    };
    if (pool)
        pool->parallelFor(a.count, pack, 4);
    else
        pack(0, a.count);
}

// One tile's work for one block: up to a kernel's tokens by its panels of
// rows. Codes of the tile's first panel from the block's first quad on (the
// next panel `panelBytes` on), the first token's integers from the block's
// first column (the next token `xStride` on), the block's scales and
// shifts of the first panel (the next `panelFloats` on) and of the first
// token (the next `xBlocks` on); the sums of the first token and row (the
// next token `cStride` on), added to when `add`.
struct Tile {
    const std::uint8_t* codes;
    std::size_t panelBytes;
    const std::int8_t* x;
    std::size_t xStride;
    std::size_t quads;
    const float* scales;
    const float* shifts;
    std::size_t panelFloats;
    const float* xScales;
    const float* xSums;
    std::size_t xBlocks;
    float* c;
    std::size_t cStride;
    bool add;
};

// The plain loop: four tokens by one panel.
template <std::size_t Tokens, std::size_t Panels>
struct PortableTile {
    static void run(const Tile& t) {
        constexpr std::size_t rows = Panels * panelRows;
        std::int32_t sums[Tokens][rows] = {};
        for (std::size_t q = 0; q < t.quads; ++q)
            for (std::size_t p = 0; p < Panels; ++p) {
                const std::uint8_t* w = t.codes + p * t.panelBytes + q * quadBytes;
                for (std::size_t i = 0; i < Tokens; ++i) {
                    const std::int8_t* x = t.x + i * t.xStride + 4 * q;
                    for (std::size_t r = 0; r < panelRows; ++r)
                        for (std::size_t j = 0; j < 4; ++j) sums[i][p * panelRows + r] += std::int32_t(w[4 * r + j]) * std::int32_t(x[j]);
                }
            }
        for (std::size_t p = 0; p < Panels; ++p) {
            for (std::size_t r = 0; r < panelRows; ++r) {
                const float scale = t.scales[p * t.panelFloats + r], shift = t.shifts[p * t.panelFloats + r];
                for (std::size_t i = 0; i < Tokens; ++i) {
                    const float dot = std::fma(-shift, t.xSums[i * t.xBlocks], float(sums[i][p * panelRows + r]));
                    float& target = t.c[i * t.cStride + p * panelRows + r];
                    const float step = scale * t.xScales[i * t.xBlocks];
                    target = t.add ? std::fma(dot, step, target) : dot * step;
                }
            }
        }
    }
};

// Four bytes of a token read as one 32-bit lane, under any type.
typedef std::int32_t Quad __attribute__((may_alias));

// AVX2: four tokens by one panel (two registers of eight rows); vpmaddubsw
// multiplies the codes' bytes by the token's and adds pairs, vpmaddwd adds
// those pairs. Written as the instructions themselves: with the intrinsics
// GCC 12 adds into another register and copies back, and runs out of
// registers.
__attribute__((target("avx2,fma"))) inline void dotAvx2(__m256i& sums, __m256i codes, __m256i x, __m256i ones) {
    __m256i pairs;
    asm("vpmaddubsw %[x], %[codes], %[pairs]\n\t"
        "vpmaddwd %[ones], %[pairs], %[pairs]\n\t"
        "vpaddd %[pairs], %[sums], %[sums]"
        : [sums] "+x"(sums), [pairs] "=&x"(pairs)
        : [codes] "x"(codes), [x] "x"(x), [ones] "x"(ones));
}

template <std::size_t Tokens, std::size_t Panels>
struct Avx2Tile {
    __attribute__((target("avx2,fma"))) static void run(const Tile& t) {
        constexpr std::size_t halves = 2 * Panels;
        __m256i sums[Tokens][halves];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Tokens; ++i)
#pragma GCC unroll 8
            for (std::size_t h = 0; h < halves; ++h) sums[i][h] = _mm256_setzero_si256();
        const __m256i ones = _mm256_set1_epi16(1);
        for (std::size_t q = 0; q < t.quads; ++q) {
            __m256i w[halves];
#pragma GCC unroll 8
            for (std::size_t h = 0; h < halves; ++h)
                w[h] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.codes + h / 2 * t.panelBytes + q * quadBytes + 32 * (h % 2)));
#pragma GCC unroll 8
            for (std::size_t i = 0; i < Tokens; ++i) {
                const __m256i x = _mm256_set1_epi32(*reinterpret_cast<const Quad*>(t.x + i * t.xStride + 4 * q));
#pragma GCC unroll 8
                for (std::size_t h = 0; h < halves; ++h) dotAvx2(sums[i][h], w[h], x, ones);
            }
        }
#pragma GCC unroll 8
        for (std::size_t h = 0; h < halves; ++h) {
            const std::size_t offset = h / 2 * t.panelFloats + 8 * (h % 2);
            const __m256 scale = _mm256_loadu_ps(t.scales + offset), shift = _mm256_loadu_ps(t.shifts + offset);
#pragma GCC unroll 8
            for (std::size_t i = 0; i < Tokens; ++i) {
                const __m256 dot = _mm256_fnmadd_ps(shift, _mm256_set1_ps(t.xSums[i * t.xBlocks]), _mm256_cvtepi32_ps(sums[i][h]));
                const __m256 step = _mm256_mul_ps(scale, _mm256_set1_ps(t.xScales[i * t.xBlocks]));
                float* c = t.c + i * t.cStride + 8 * h;
                _mm256_storeu_ps(c, t.add ? _mm256_fmadd_ps(dot, step, _mm256_loadu_ps(c)) : _mm256_mul_ps(dot, step));
            }
        }
    }
};

// AVX-512 VNNI: six tokens by four panels, 24 registers of sums, four of
// codes and a token's four bytes broadcast. vpdpbusd multiplies the
// codes' unsigned bytes with the token's signed ones and adds the four
// products into each lane, exactly. Written as the instruction itself, as
// the 4-bit products do: GCC 12 copies the sums around the intrinsic (and
// around a broadcast from memory within the instruction, a copy for every
// fourth product).
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) inline __m512i dotVnni(__m512i sums, __m512i codes,
                                                                                    __m512i x) {
    asm("vpdpbusd %2, %1, %0" : "+v"(sums) : "v"(codes), "v"(x));
    return sums;
}

template <std::size_t Tokens, std::size_t Panels>
struct VnniTile {
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) static void run(const Tile& t) {
        __m512i sums[Tokens][Panels];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Tokens; ++i)
#pragma GCC unroll 4
            for (std::size_t p = 0; p < Panels; ++p) sums[i][p] = _mm512_setzero_si512();
        const std::int8_t* x[Tokens];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Tokens; ++i) x[i] = t.x + i * t.xStride;
        const std::uint8_t* codes = t.codes;
        for (std::size_t q = 0; q < t.quads; ++q, codes += quadBytes) {
            __m512i w[Panels];
#pragma GCC unroll 4
            for (std::size_t p = 0; p < Panels; ++p) w[p] = _mm512_loadu_si512(codes + p * t.panelBytes);
#pragma GCC unroll 8
            for (std::size_t i = 0; i < Tokens; ++i) {
                const __m512i value = _mm512_set1_epi32(*reinterpret_cast<const Quad*>(x[i] + 4 * q));
#pragma GCC unroll 4
                for (std::size_t p = 0; p < Panels; ++p) sums[i][p] = dotVnni(sums[i][p], w[p], value);
            }
        }
#pragma GCC unroll 4
        for (std::size_t p = 0; p < Panels; ++p) {
            const __m512 scale = _mm512_loadu_ps(t.scales + p * t.panelFloats), shift = _mm512_loadu_ps(t.shifts + p * t.panelFloats);
#pragma GCC unroll 8
            for (std::size_t i = 0; i < Tokens; ++i) {
                const __m512 dot = _mm512_fnmadd_ps(shift, _mm512_set1_ps(t.xSums[i * t.xBlocks]), _mm512_cvtepi32_ps(sums[i][p]));
                const __m512 step = _mm512_mul_ps(scale, _mm512_set1_ps(t.xScales[i * t.xBlocks]));
                float* c = t.c + i * t.cStride + p * panelRows;
                _mm512_storeu_ps(c, t.add ? _mm512_fmadd_ps(dot, step, _mm512_loadu_ps(c)) : _mm512_mul_ps(dot, step));
            }
        }
    }
};

using Kernel = TileKernel<Tile>;

constexpr std::size_t portableTokens = 4, portablePanels = 1;
constexpr std::size_t avx2Tokens = 4, avx2Panels = 1;
constexpr std::size_t vnniTokens = 6, vnniPanels = 4;
constexpr auto portableTiles = tileTable<Tile, PortableTile, portableTokens, portablePanels>();
constexpr auto avx2Tiles = tileTable<Tile, Avx2Tile, avx2Tokens, avx2Panels>();
constexpr auto vnniTiles = tileTable<Tile, VnniTile, vnniTokens, vnniPanels>();

Kernel kernelOf(Int8Kernel kind) {
    switch (kind) {
        case Int8Kernel::avx2:
            return {avx2Tiles.data(), avx2Tokens, avx2Panels};
        case Int8Kernel::avx512Vnni:
            return {vnniTiles.data(), vnniTokens, vnniPanels};
        case Int8Kernel::portable:
            break;
    }
    return {portableTiles.data(), portableTokens, portablePanels};
}

}  // namespace

bool Int8Weights::supports(std::size_t columns, std::size_t groupSize) {
    if (columns == 0 || groupSize == 0 || columns % groupSize) return false;
    const std::size_t block = groupSize < 256 ? groupSize : 256;
    return block % 4 == 0 && groupSize % block == 0;
}

Int8Weights::Int8Weights(std::vector<std::uint8_t> codes, const float* scales, const float* offsets, std::size_t rows,
                         std::size_t columns, std::size_t groupSize)
    : rows_(rows), columns_(columns), groupSize_(groupSize), codes_(std::move(codes)) {
    const std::size_t quads = columns / 4, groups = this->groups(), panelCount = panels();
    const std::size_t panelBytes = panelRows * columns;
    // Rows past the last are codes of zero; each panel's rows lie in the
    // panel's own bytes, turned through a copy of them.
    codes_.resize(panelCount * panelBytes, 0);
    std::vector<std::uint8_t> panel(panelBytes);
    for (std::size_t p = 0; p < panelCount; ++p) {
        std::uint8_t* bytes = codes_.data() + p * panelBytes;
        std::copy(bytes, bytes + panelBytes, panel.begin());
        for (std::size_t lane = 0; lane < panelRows; ++lane)
            for (std::size_t q = 0; q < quads; ++q)
                for (std::size_t j = 0; j < 4; ++j)
                    bytes[q * quadBytes + 4 * lane + j] = std::uint8_t(std::int8_t(panel[lane * columns + 4 * q + j]) + codeShift);
    }
    scales_.assign(panelCount * groups * panelRows, 0.0f);
    offsets_.assign(scales_.size(), 0.0f);
    shifts_.assign(scales_.size(), float(codeShift));
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t at = (r / panelRows * groups + g) * panelRows + r % panelRows;
            scales_[at] = scales[r * groups + g];
            offsets_[at] = offsets[r * groups + g];
            shifts_[at] = float(codeShift) + offsets[r * groups + g];
        }
}

std::int8_t Int8Weights::code(std::size_t row, std::size_t column) const {
    const std::uint8_t stored = panelCodes(row / panelRows)[column / 4 * quadBytes + 4 * (row % panelRows) + column % 4];
    return std::int8_t(int(stored) - codeShift);
}

void Int8Weights::expandRows(std::size_t begin, std::size_t end, float* out) const {
    const std::size_t groups = this->groups();
    for (std::size_t row = begin; row < end; ++row) {
        const std::size_t panel = row / panelRows, lane = row % panelRows;
        const std::uint8_t* codes = panelCodes(panel) + 4 * lane;
        float* target = out + (row - begin) * columns_;
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t at = (panel * groups + g) * panelRows + lane;
            const float scale = scales_[at], offset = offsets_[at];
            for (std::size_t k = g * groupSize_; k < (g + 1) * groupSize_; ++k)
                target[k] = scale * (float(int(codes[k / 4 * quadBytes + k % 4]) - codeShift) - offset);
        }
    }
}

bool int8KernelAvailable(Int8Kernel kernel) {
    switch (kernel) {
        case Int8Kernel::avx2:
            return features().avx2 && features().fma;
        case Int8Kernel::avx512Vnni:
            return features().avx512Vnni;
        case Int8Kernel::portable:
            break;
    }
    return true;
}

Int8Kernel chosenInt8Kernel() {
    if (int8KernelAvailable(Int8Kernel::avx512Vnni)) return Int8Kernel::avx512Vnni;
    if (int8KernelAvailable(Int8Kernel::avx2)) return Int8Kernel::avx2;
    return Int8Kernel::portable;
}

void int8Gemm(const Int8Weights& w, std::size_t rowBegin, std::size_t rowCount, const Int8Activations& a,
              const Int8Output& out, ThreadPool* pool) {
    int8Gemm(w, rowBegin, rowCount, a, out, pool, chosenInt8Kernel());
}

void int8Gemm(const Int8Weights& w, std::size_t rowBegin, std::size_t rowCount, const Int8Activations& a,
              const Int8Output& out, ThreadPool* pool, Int8Kernel kind) {
    if (a.count == 0 || rowCount == 0) return;
    const Kernel kernel = kernelOf(int8KernelAvailable(kind) ? kind : Int8Kernel::portable);
    // Kept from call to call on the calling thread: a fresh buffer is fresh
    // pages, each a fault, for every product. The workers see it through
    // the reference.
    thread_local QuantizedActivations kept;
    QuantizedActivations& x = kept;
    quantize(w, a, x, pool);

    const std::size_t firstPanel = rowBegin / panelRows, endPanel = (rowBegin + rowCount - 1) / panelRows + 1;
    const std::size_t rowTiles = (endPanel - firstPanel + kernel.panels - 1) / kernel.panels;
    const std::size_t tokenTiles = (a.count + kernel.tokens - 1) / kernel.tokens;
    const std::size_t threads = pool ? pool->threads() : 1;
    const TaskSplit split(rowTiles, tokenTiles, threads);
    const std::size_t shares = split.shares, shareTiles = split.shareTiles, tasks = split.tasks;
    const std::size_t blocks = w.blocks(), blockColumns = w.blockColumns(), quads = blockColumns / 4;
    const std::size_t panelBytes = w.columns() * panelRows, panelFloats = w.groups() * panelRows;
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t, std::size_t) {
        thread_local std::vector<float> scratch;
        for (std::size_t task = next.fetch_add(1); task < tasks; task = next.fetch_add(1)) {
            const std::size_t panel0 = firstPanel + task / shares * kernel.panels;
            const std::size_t panels = std::min(kernel.panels, endPanel - panel0);
            const std::size_t t0 = task % shares * shareTiles * kernel.tokens;
            const std::size_t t1 = std::min(a.count, t0 + shareTiles * kernel.tokens);
            // The task's sums by token, every block of the weights added in
            // before they go to c, a cache line more than the tile's rows
            // apart: c's own tokens lie a power of two apart in wide
            // layers, all in a few sets of the caches, and were fetched
            // again for every block.
            const std::size_t stride = panels * panelRows + 16;
            scratch.resize((t1 - t0) * stride);
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::size_t group = b * blockColumns / w.groupSize();
                for (std::size_t t = t0; t < t1; t += kernel.tokens) {
                    const std::size_t tokens = std::min(kernel.tokens, t1 - t);
                    const Tile tile{w.panelCodes(panel0) + b * quads * quadBytes,
                                    panelBytes,
                                    x.values.data() + t * x.stride + b * blockColumns,
                                    x.stride,
                                    quads,
                                    w.panelScales(panel0, group),
                                    w.panelShifts(panel0, group),
                                    panelFloats,
                                    x.scales.data() + t * blocks + b,
                                    x.sums.data() + t * blocks + b,
                                    blocks,
                                    scratch.data() + (t - t0) * stride,
                                    stride,
                                    b > 0};
                    kernel.tile(tokens, panels)(tile);
                }
            }
            // The sums of rows in [rowBegin, rowBegin + rowCount) into c: a
            // token's side by side (a linear layer's) as runs; else a
            // row's tokens (a convolution's) eight by eight turned in
            // registers where AVX2 is, the rest one at a time.
            const std::size_t first = std::max(rowBegin, panel0 * panelRows) - panel0 * panelRows;
            const std::size_t last = std::min(rowBegin + rowCount, (panel0 + panels) * panelRows) - panel0 * panelRows;
            const auto target = [&](std::size_t t, std::size_t r) {
                return out.c + t * out.tokenStride + (panel0 * panelRows + r - rowBegin) * out.rowStride;
            };
            const float* bias = out.bias ? out.bias + (panel0 * panelRows + first - rowBegin) : nullptr;
            if (out.rowStride == 1 && out.activation != Activation::none && !out.accumulate) {
                applyBiasAndActivation(out.activation, scratch.data(), stride, t1 - t0, first, last, bias);
                for (std::size_t t = t0; t < t1; ++t) {
                    const float* from = scratch.data() + (t - t0) * stride;
                    std::copy(from + first, from + last, target(t, first));
                }
                continue;
            }
            if (out.rowStride == 1) {
                for (std::size_t t = t0; t < t1; ++t) {
                    const float* from = scratch.data() + (t - t0) * stride + first;
                    float* c = target(t, first);
                    const std::size_t count = last - first;
                    if (out.accumulate && bias)
                        for (std::size_t r = 0; r < count; ++r) c[r] += bias[r] + from[r];
                    else if (out.accumulate)
                        for (std::size_t r = 0; r < count; ++r) c[r] += from[r];
                    else if (bias)
                        for (std::size_t r = 0; r < count; ++r) c[r] = bias[r] + from[r];
                    else
                        std::copy(from, from + count, c);
                    if (out.activation != Activation::none) applyActivation(out.activation, c, count);
                }
                continue;
            }
            if (out.tokenStride == 1 && !bias) {
                turnMatrix(scratch.data() + first, t1 - t0, last - first, stride, target(t0, first), out.rowStride, out.accumulate);
            } else {
                for (std::size_t t = t0; t < t1; ++t)
                    for (std::size_t r = first; r < last; ++r) {
                        float& c = *target(t, r);
                        const float sum = scratch[(t - t0) * stride + r] + (bias ? bias[r - first] : 0.0f);
                        c = out.accumulate ? c + sum : sum;
                    }
            }
            if (out.activation != Activation::none) {
                for (std::size_t r = first; r < last; ++r) {
                    if (out.tokenStride == 1) {
                        applyActivation(out.activation, target(t0, r), t1 - t0);
                    } else {
                        for (std::size_t t = t0; t < t1; ++t) applyActivation(out.activation, target(t, r), 1);
                    }
                }
            }
        }
    };
    if (pool && tasks > 1)
        pool->parallelFor(std::min(threads, tasks), work);
    else
        work(0, 1);
}

}  // namespace tovira::math
