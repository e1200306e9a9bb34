#include "math/int8_gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "math/cpu_features.h"
#include "math/thread_pool.h"
#include "math/unaligned.h"

namespace tovira::math {
namespace {

const CpuFeatures& features() {
    static const CpuFeatures detected = CpuFeatures::detect();
    return detected;
}

// The activations as a kernel reads them: the tokens in tiles of as many as
// its registers of sums span, and within a tile, for every four columns of
// a block, the tile's tokens side by side with their four bytes each
// ([tile][block][quad][token of the tile][4]), so that one vector load
// gives every token of a register its next four values; per block and
// token the scale of the integers and their sum ([block][token], padded to
// whole tiles). The kernels multiply them as unsigned bytes, held
// `activationShift` up.
struct PackedActivations {
    std::size_t tileTokens = 0;
    std::size_t tokens = 0;  // padded to whole tiles
    std::vector<std::uint8_t> bytes;
    std::vector<float> scales, sums;
};

// The activations' integers run from −63 to 63, held 64 up as bytes of 1
// to 127: times a signed code, a pair of them sums to at most
// 2 · 127 · 128, within the 16 bits AVX2's vpmaddubsw adds pairs in, so
// that every kernel multiplies the same integers exactly.
constexpr int activationLevels = 63;
constexpr int activationShift = 64;

// One token's values of one block rounded to integers on the block's own
// scale; `read(j)` gives value j of the block.
template <class Read>
void packBlock(Read&& read, std::size_t columns, std::uint8_t* bytes, std::size_t quadStride, float& scale, float& sum) {
    float largest = 0.0f;
    for (std::size_t j = 0; j < columns; ++j) largest = std::max(largest, std::fabs(read(j)));
    scale = largest > 0.0f ? largest / float(activationLevels) : 1.0f;
    const float inverse = 1.0f / scale;
    const float levels = float(activationLevels);
    int total = 0;
    for (std::size_t j = 0; j < columns; ++j) {
        const int q = int(std::clamp(std::nearbyint(read(j) * inverse), -levels, levels));
        total += q;
        bytes[j / 4 * quadStride + j % 4] = std::uint8_t(q + activationShift);
    }
    sum = float(total);
}

// The same for a block of adjacent values, eight at a time with AVX2: the
// same rounding (to nearest, ties to even), so the same bytes.
__attribute__((target("avx2,fma"))) void packBlockAvx2(const float* x, std::size_t columns, std::uint8_t* bytes,
                                                       std::size_t quadStride, float& scale, float& sum) {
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
    const __m128i shift = _mm_set1_epi8(char(activationShift));
    __m256i total = _mm256_setzero_si256();
    for (std::size_t j = 0; j < columns; j += 8) {
        __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + j), inverse));
        q = _mm256_min_epi32(_mm256_max_epi32(q, low), high);
        total = _mm256_add_epi32(total, q);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        const __m128i eight = _mm_add_epi8(_mm_packs_epi16(words, words), shift);
        const auto first = std::uint32_t(_mm_cvtsi128_si32(eight)), second = std::uint32_t(_mm_extract_epi32(eight, 1));
        std::memcpy(bytes + j / 4 * quadStride, &first, 4);
        std::memcpy(bytes + (j / 4 + 1) * quadStride, &second, 4);
    }
    __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4e));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xb1));
    sum = float(_mm_cvtsi128_si32(sums));
}

// Eight rows of eight floats (`stride` apart) turned, value j of row i to
// c[j · tokenStride + i]: a panel's sums by eight tokens into a linear
// layer's c token by token, or a convolution's columns into tokens. The
// 8 × 8 block is turned in registers, where one value at a time cost as
// much as a tenth of the product.
__attribute__((target("avx2,fma"))) void putTurnedAvx2(const float* sums, std::size_t stride, float* c,
                                                       std::size_t tokenStride, bool accumulate) {
    __m256 r[8], t[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(sums + i * stride);
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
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
    // r[0..3] hold tokens 0, 1, 2, 3 of rows 0–3 (low half) and tokens 4–7
    // (high half); r[4..7] the same of rows 4–7.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m256 low = _mm256_permute2f128_ps(r[i], r[i + 4], 0x20), high = _mm256_permute2f128_ps(r[i], r[i + 4], 0x31);
        float* first = c + std::size_t(i) * tokenStride;
        float* second = c + std::size_t(i + 4) * tokenStride;
        _mm256_storeu_ps(first, accumulate ? _mm256_add_ps(_mm256_loadu_ps(first), low) : low);
        _mm256_storeu_ps(second, accumulate ? _mm256_add_ps(_mm256_loadu_ps(second), high) : high);
    }
}

void packActivations(const Int8Matrix& m, Int8Activations a, std::size_t tileTokens, PackedActivations& out,
                     ThreadPool* pool) {
    const std::size_t blocks = m.blocks(), blockColumns = m.blockColumns(), quads = blockColumns / 4;
    const bool avx2 = features().avx2 && features().fma && blockColumns % 8 == 0;
    // A convolution's columns, the tokens side by side, are turned into a
    // token's values side by side first, so that the vector rounding takes
    // them: a value at a time, a column's stride apart, the rounding cost
    // the pointwise convolutions of a speech encoder a tenth of their time.
    // Kept on the calling thread; the workers see it through the reference.
    thread_local std::vector<float> keptTurned;
    std::vector<float>& turned = keptTurned;
    if (a.columnStride != 1 && a.tokenStride == 1 && avx2) {
        turned.resize(a.count * m.columns);
        // Eight tokens by eight columns at a time, turned in registers; the
        // tokens past the last eight one at a time.
        const std::size_t whole = a.count / 8;
        const auto turn = [&](std::size_t begin, std::size_t end) {
            for (std::size_t b = begin; b < end; ++b) {
                const std::size_t t = 8 * b;
                for (std::size_t k = 0; k < m.columns; k += 8)
                    putTurnedAvx2(a.values + k * a.columnStride + t, a.columnStride, turned.data() + t * m.columns + k,
                                  m.columns, false);
            }
            if (end == whole)
                for (std::size_t t = 8 * whole; t < a.count; ++t)
                    for (std::size_t k = 0; k < m.columns; ++k) turned[t * m.columns + k] = a.values[k * a.columnStride + t];
        };
        if (pool && whole > 1)
            pool->parallelFor(whole, turn);
        else
            turn(0, whole);
        a = {turned.data(), a.count, m.columns, 1};
    }
    out.tileTokens = tileTokens;
    out.tokens = (a.count + tileTokens - 1) / tileTokens * tileTokens;
    // Padding tokens are zeros on a scale of 1; their sums are never read
    // out.
    out.bytes.assign(out.tokens * m.columns, std::uint8_t(activationShift));
    out.scales.assign(blocks * out.tokens, 1.0f);
    out.sums.assign(blocks * out.tokens, 0.0f);
    const auto pack = [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            const std::size_t tile = t / tileTokens, lane = t % tileTokens;
            for (std::size_t b = 0; b < blocks; ++b) {
                std::uint8_t* bytes = out.bytes.data() + ((tile * blocks + b) * quads * tileTokens + lane) * 4;
                const float* first = a.values + t * a.tokenStride + b * blockColumns * a.columnStride;
                const std::size_t stride = a.columnStride;
                float& scale = out.scales[b * out.tokens + t];
                float& sum = out.sums[b * out.tokens + t];
                if (stride == 1 && avx2)
                    packBlockAvx2(first, blockColumns, bytes, tileTokens * 4, scale, sum);
                else if (stride == 1)
                    packBlock([first](std::size_t j) { return first[j]; }, blockColumns, bytes, tileTokens * 4, scale, sum);
                else
                    packBlock([first, stride](std::size_t j) { return first[j * stride]; }, blockColumns, bytes,
                              tileTokens * 4, scale, sum);
            }
        }
    };
    if (pool)
        pool->parallelFor(a.count, pack, 4);
    else
        pack(0, a.count);
}

// What a tile of sums needs to become floats: its first row's codes from
// the block's first column on, its scale, offset and sum of codes for the
// block (each a row's length of them apart from the next row's), and the
// block's activation scales and sums from the tile's first token, worked
// out by the caller once a block rather than by every tile from the
// matrix's shape (a few divisions a row).
struct TileBlock {
    std::size_t quads;
    const std::int8_t* codes0;
    std::size_t rowBytes;
    const float* scales0;
    const float* offsets0;
    std::size_t groups;
    const std::int32_t* codeSums0;
    std::size_t blocks;
    const std::uint8_t* x;  // the tile's block of packed activations
    const float* scales;    // of the tile's tokens for this block
    const float* sums;
    float* out;  // [row][token], rows `stride` apart
    std::size_t stride;

    const std::int8_t* codes(std::size_t r) const { return codes0 + r * rowBytes; }
    float scale(std::size_t r) const { return scales0[r * groups]; }
    float offset(std::size_t r) const { return offsets0[r * groups]; }
    // What the activations' shift added to each of the block's products.
    std::int32_t bias(std::size_t r) const { return activationShift * codeSums0[r * blocks]; }
};

// The plain loop, laid out as the VNNI kernel is (sixty-four tokens a
// tile), so that the tests of this layout run on every processor.
constexpr std::size_t portableTileTokens = 64;

template <std::size_t Rows>
void tilePortable(const TileBlock& t) {
    constexpr std::size_t tokens = portableTileTokens;
    const std::size_t quads = t.quads;
    std::int32_t sums[Rows][tokens] = {};
    for (std::size_t q = 0; q < quads; ++q) {
        const std::uint8_t* x = t.x + q * tokens * 4;
        for (std::size_t r = 0; r < Rows; ++r) {
            const std::int8_t* w = t.codes(r) + 4 * q;
            for (std::size_t i = 0; i < tokens; ++i)
                for (std::size_t j = 0; j < 4; ++j) sums[r][i] += std::int32_t(x[4 * i + j]) * std::int32_t(w[j]);
        }
    }
    for (std::size_t r = 0; r < Rows; ++r) {
        const float scale = t.scale(r), offset = t.offset(r);
        const std::int32_t bias = t.bias(r);
        for (std::size_t i = 0; i < tokens; ++i) {
            const float dot = float(sums[r][i] - bias) - offset * t.sums[i];
            t.out[r * t.stride + i] += scale * t.scales[i] * dot;
        }
    }
}

// AVX2: sixteen tokens a tile in two registers, four rows; vpmaddubsw
// multiplies the activations' bytes by the codes and adds pairs, vpmaddwd
// adds those pairs.
constexpr std::size_t avx2Vectors = 2;
constexpr std::size_t avx2TileTokens = 8 * avx2Vectors;
constexpr std::size_t avx2Rows = 4;

// One register of sums, in place: written with the intrinsics, GCC 12 adds
// into another register and copies back, and with eight sums, two
// registers of activations and the codes it runs out of registers and
// keeps sums on the stack, which halved the tile's speed. `x` unsigned,
// `w` signed.
__attribute__((target("avx2,fma"))) inline void dotAvx2(__m256i& sums, __m256i x, __m256i w, __m256i ones) {
    __m256i pairs;
    asm("vpmaddubsw %[w], %[x], %[pairs]\n\t"
        "vpmaddwd %[ones], %[pairs], %[pairs]\n\t"
        "vpaddd %[pairs], %[sums], %[sums]"
        : [sums] "+x"(sums), [pairs] "=&x"(pairs)
        : [x] "x"(x), [w] "x"(w), [ones] "x"(ones));
}

template <std::size_t Rows>
__attribute__((target("avx2,fma"))) void tileAvx2(const TileBlock& t) {
    constexpr std::size_t vectors = avx2Vectors;
    const std::size_t quads = t.quads;
    const std::int8_t* codes[Rows];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < Rows; ++r) codes[r] = t.codes(r);
    __m256i sums[Rows][vectors];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (std::size_t v = 0; v < vectors; ++v) sums[r][v] = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    for (std::size_t q = 0; q < quads; ++q) {
        const std::uint8_t* x = t.x + q * avx2TileTokens * 4;
        __m256i values[vectors];
#pragma GCC unroll 4
        for (std::size_t v = 0; v < vectors; ++v) values[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 32 * v));
#pragma GCC unroll 8
        for (std::size_t r = 0; r < Rows; ++r) {
            const __m256i w = _mm256_set1_epi32(int(loadU32(codes[r] + 4 * q)));
#pragma GCC unroll 4
            for (std::size_t v = 0; v < vectors; ++v) dotAvx2(sums[r][v], values[v], w, ones);
        }
    }
#pragma GCC unroll 8
    for (std::size_t r = 0; r < Rows; ++r) {
        const __m256 scale = _mm256_set1_ps(t.scale(r)), offset = _mm256_set1_ps(t.offset(r));
        const __m256i bias = _mm256_set1_epi32(t.bias(r));
#pragma GCC unroll 4
        for (std::size_t v = 0; v < vectors; ++v) {
            float* target = t.out + r * t.stride + 8 * v;
            const __m256 whole = _mm256_cvtepi32_ps(_mm256_sub_epi32(sums[r][v], bias));
            const __m256 dot = _mm256_fnmadd_ps(offset, _mm256_loadu_ps(t.sums + 8 * v), whole);
            const __m256 steps = _mm256_mul_ps(scale, _mm256_loadu_ps(t.scales + 8 * v));
            _mm256_storeu_ps(target, _mm256_fmadd_ps(dot, steps, _mm256_loadu_ps(target)));
        }
    }
}

// AVX-512 VNNI: sixty-four tokens a tile in four registers, six rows: 24
// sums, four of activations and a broadcast fill the 32 registers.
constexpr std::size_t vnniVectors = 4;
constexpr std::size_t vnniTileTokens = 16 * vnniVectors;
constexpr std::size_t vnniRows = 6;
static_assert(vnniTileTokens == portableTileTokens, "the plain loop stands in for the VNNI kernel's layout");

// Written as the instruction itself, as the 4-bit products do (GCC 12
// copies the sums around the intrinsic): unsigned bytes of `x`, signed
// bytes of `w`, exact sums.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma"))) inline __m512i dotBytes(__m512i acc, __m512i x,
                                                                                                 __m512i w) {
    asm("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(x), "v"(w));
    return acc;
}

template <std::size_t Rows>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma"))) void tileVnni(const TileBlock& t) {
    constexpr std::size_t vectors = vnniVectors;
    const std::size_t quads = t.quads;
    const std::int8_t* codes[Rows];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < Rows; ++r) codes[r] = t.codes(r);
    __m512i sums[Rows][vectors];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (std::size_t v = 0; v < vectors; ++v) sums[r][v] = _mm512_setzero_si512();
    for (std::size_t q = 0; q < quads; ++q) {
        const std::uint8_t* x = t.x + q * vnniTileTokens * 4;
        __m512i values[vectors];
#pragma GCC unroll 4
        for (std::size_t v = 0; v < vectors; ++v) values[v] = _mm512_loadu_si512(x + 64 * v);
#pragma GCC unroll 8
        for (std::size_t r = 0; r < Rows; ++r) {
            const __m512i w = _mm512_set1_epi32(int(loadU32(codes[r] + 4 * q)));
#pragma GCC unroll 4
            for (std::size_t v = 0; v < vectors; ++v) sums[r][v] = dotBytes(sums[r][v], values[v], w);
        }
    }
#pragma GCC unroll 8
    for (std::size_t r = 0; r < Rows; ++r) {
        const __m512 scale = _mm512_set1_ps(t.scale(r)), offset = _mm512_set1_ps(t.offset(r));
        const __m512i bias = _mm512_set1_epi32(t.bias(r));
#pragma GCC unroll 4
        for (std::size_t v = 0; v < vectors; ++v) {
            float* target = t.out + r * t.stride + 16 * v;
            const __m512 whole = _mm512_maskz_cvtepi32_ps(__mmask16(0xFFFF), _mm512_sub_epi32(sums[r][v], bias));
            const __m512 dot = _mm512_fnmadd_ps(offset, _mm512_loadu_ps(t.sums + 16 * v), whole);
            const __m512 steps = _mm512_mul_ps(scale, _mm512_loadu_ps(t.scales + 16 * v));
            _mm512_storeu_ps(target, _mm512_fmadd_ps(dot, steps, _mm512_loadu_ps(target)));
        }
    }
}

using Tile = void (*)(const TileBlock&);

// A kernel: its tiles for every number of rows up to its own, and its layout.
struct Kernel {
    const Tile* tiles;
    std::size_t rows;
    std::size_t tileTokens;
};

constexpr Tile portableTiles[] = {tilePortable<1>, tilePortable<2>, tilePortable<3>,
                                  tilePortable<4>, tilePortable<5>, tilePortable<6>};
constexpr Tile avx2Tiles[] = {tileAvx2<1>, tileAvx2<2>, tileAvx2<3>, tileAvx2<4>};
constexpr Tile vnniTiles[] = {tileVnni<1>, tileVnni<2>, tileVnni<3>, tileVnni<4>, tileVnni<5>, tileVnni<6>};
static_assert(sizeof avx2Tiles / sizeof *avx2Tiles == avx2Rows && sizeof vnniTiles / sizeof *vnniTiles == vnniRows);

Kernel kernelOf(Int8Kernel kind) {
    switch (kind) {
        case Int8Kernel::avx2:
            return {avx2Tiles, avx2Rows, avx2TileTokens};
        case Int8Kernel::avx512Vnni:
            return {vnniTiles, vnniRows, vnniTileTokens};
        case Int8Kernel::portable:
            break;
    }
    return {portableTiles, sizeof portableTiles / sizeof *portableTiles, portableTileTokens};
}

}  // namespace

Int8Matrix Int8Matrix::rowRange(std::size_t begin, std::size_t count) const {
    Int8Matrix part = *this;
    part.codes = codes + begin * columns;
    part.scales = scales + begin * groups();
    part.offsets = offsets + begin * groups();
    part.blockSums = blockSums + begin * blocks();
    part.rows = count;
    return part;
}

bool int8GemmSupported(const Int8Matrix& m) {
    if (m.rows == 0 || m.columns == 0 || m.groupSize == 0 || m.columns % m.groupSize) return false;
    const std::size_t block = m.blockColumns();
    return block % 4 == 0 && m.groupSize % block == 0;
}

std::vector<std::int32_t> int8BlockSums(const std::int8_t* codes, std::size_t rows, std::size_t columns,
                                        std::size_t groupSize) {
    const Int8Matrix shape{.rows = rows, .columns = columns, .groupSize = groupSize};
    const std::size_t block = shape.blockColumns(), blocks = shape.blocks();
    std::vector<std::int32_t> sums(rows * blocks, 0);
    // A block at a time, a loop the compiler vectorizes: a large program's
    // sums are counted at its load.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::int8_t* first = codes + r * columns + b * block;
            std::int32_t sum = 0;
            for (std::size_t k = 0; k < block; ++k) sum += first[k];
            sums[r * blocks + b] = sum;
        }
    return sums;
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

void int8Gemm(const Int8Matrix& matrix, const Int8Activations& a, const Int8Output& out, ThreadPool* pool) {
    int8Gemm(matrix, a, out, pool, chosenInt8Kernel());
}

void int8Gemm(const Int8Matrix& m, const Int8Activations& a, const Int8Output& out, ThreadPool* pool, Int8Kernel kind) {
    if (a.count == 0 || m.rows == 0) return;
    const Kernel kernel = kernelOf(int8KernelAvailable(kind) ? kind : Int8Kernel::portable);
    // Kept from call to call on the calling thread: a fresh buffer is fresh
    // pages, each a fault, for every product. The workers see it through
    // the reference.
    thread_local PackedActivations kept;
    PackedActivations& packed = kept;
    packActivations(m, a, kernel.tileTokens, packed, pool);
    const std::size_t threads = pool ? pool->threads() : 1;
    // Panels of rows a task: several a thread, so that one the rest of the
    // machine holds up costs a panel, not a share; at most 64 rows, whose
    // codes of a block stay in the core's first cache while every tile of
    // tokens passes over them.
    const std::size_t wanted = m.rows / (threads * 4);
    const std::size_t panel = std::clamp<std::size_t>(wanted / kernel.rows * kernel.rows, kernel.rows, 64 / kernel.rows * kernel.rows);
    const std::size_t panels = (m.rows + panel - 1) / panel;
    const std::size_t blocks = m.blocks(), groups = m.groups(), quads = m.blockColumns() / 4;
    // Rows of sums a cache line more than the padded tokens apart, so that
    // reading down a column of them does not meet them all in a few sets.
    const std::size_t stride = packed.tokens + 16;
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t, std::size_t) {
        thread_local std::vector<float> sums;
        for (std::size_t task = next.fetch_add(1); task < panels; task = next.fetch_add(1)) {
            const std::size_t row0 = task * panel, rows = std::min(panel, m.rows - row0);
            sums.assign(rows * stride, 0.0f);
            for (std::size_t t0 = 0; t0 < packed.tokens; t0 += kernel.tileTokens) {
                const std::size_t tile = t0 / kernel.tileTokens;
                for (std::size_t b = 0; b < blocks; ++b) {
                    // The first tile of tokens meets the panel's codes in
                    // memory, a few rows at a time, which the hardware's
                    // prefetcher does not take for streams: the next
                    // block's are asked for (into the second cache, where
                    // the later tiles find them) while this one is worked.
                    if (tile == 0 && b + 1 < blocks) {
                        for (std::size_t r = 0; r < rows; ++r) {
                            const std::int8_t* next = m.codes + (row0 + r) * m.columns + (b + 1) * m.blockColumns();
                            for (std::size_t at = 0; at < m.blockColumns(); at += 64)
                                _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T1);
                        }
                    }
                    const std::uint8_t* x = packed.bytes.data() + (tile * blocks + b) * quads * kernel.tileTokens * 4;
                    const std::size_t group = b * m.blockColumns() / m.groupSize;
                    for (std::size_t r0 = 0; r0 < rows; r0 += kernel.rows) {
                        const std::size_t count = std::min(kernel.rows, rows - r0), row = row0 + r0;
                        const TileBlock block{quads,
                                              m.codes + row * m.columns + b * m.blockColumns(),
                                              m.columns,
                                              m.scales + row * groups + group,
                                              m.offsets + row * groups + group,
                                              groups,
                                              m.blockSums + row * blocks + b,
                                              blocks,
                                              x,
                                              packed.scales.data() + b * packed.tokens + t0,
                                              packed.sums.data() + b * packed.tokens + t0,
                                              sums.data() + r0 * stride + t0,
                                              stride};
                        kernel.tiles[count - 1](block);
                    }
                }
            }
            // Into c along its lines: a token's rows side by side (a linear
            // layer's), else a row's tokens. Across c's lines the writes
            // would be a line a row apart, a power of two for wide layers,
            // all in one set of the first cache.
            const auto put = [&](std::size_t t, std::size_t r) {
                float& target = out.c[t * out.tokenStride + (row0 + r) * out.rowStride];
                target = out.accumulate ? target + sums[r * stride + t] : sums[r * stride + t];
            };
            if (out.rowStride == 1) {
                // Whole blocks of eight by eight turned in registers where
                // AVX2 is, the rest one at a time.
                const bool turn = features().avx2 && features().fma;
                const std::size_t turnedTokens = turn ? a.count / 8 * 8 : 0, turnedRows = turn ? rows / 8 * 8 : 0;
                for (std::size_t t = 0; t < turnedTokens; t += 8)
                    for (std::size_t r = 0; r < turnedRows; r += 8)
                        putTurnedAvx2(sums.data() + r * stride + t, stride, out.c + t * out.tokenStride + row0 + r, out.tokenStride,
                                      out.accumulate);
                for (std::size_t t = 0; t < a.count; ++t)
                    for (std::size_t r = t < turnedTokens ? turnedRows : 0; r < rows; ++r) put(t, r);
            } else {
                // A row's tokens side by side (a convolution's), as runs.
                for (std::size_t r = 0; r < rows; ++r) {
                    const float* from = sums.data() + r * stride;
                    float* target = out.c + (row0 + r) * out.rowStride;
                    if (out.tokenStride != 1) {
                        for (std::size_t t = 0; t < a.count; ++t) put(t, r);
                    } else if (out.accumulate) {
                        for (std::size_t t = 0; t < a.count; ++t) target[t] += from[t];
                    } else {
                        std::copy_n(from, a.count, target);
                    }
                }
            }
        }
    };
    if (pool && panels > 1)
        pool->parallelFor(std::min(threads, panels), work);
    else
        work(0, 1);
}

}  // namespace tovira::math
