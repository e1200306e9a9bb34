#include "math/quantized_gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "math/cpu_features.h"
#include "math/half.h"
#include "math/thread_pool.h"
#include "math/unaligned.h"

namespace tovira::math {
namespace {

// Tokens a tile spans (four vectors of sixteen), weight rows a tile spans,
// and input columns one slice of the weights covers. Four rows by four
// vectors keep sixteen sums in registers with a load of the activations
// for every four dot products. A slice of 128 columns keeps both a panel's
// widened slice and a tile's activations of it (16 KB each) in the core's
// first-level cache: with 256, a sixth slower on one core.
constexpr std::size_t tileTokens = 64;
constexpr std::size_t tileRows = 4;
constexpr std::size_t sliceColumns = 128;
// The AVX2 kernel's slices, of which its panels are sized.
constexpr std::size_t avx2SliceColumns = 256;

const CpuFeatures& features() {
    static const CpuFeatures detected = CpuFeatures::detect();
    return detected;
}

// The activations as the kernel reads them: for every pair of columns and
// every token, the pair as two 16-bit integers in one 32-bit lane, the 32
// tokens of a tile side by side, and each tile's pairs one after another
// ([tile][pair][token of the tile], padded to whole tiles with zeros), so
// that the part of a tile a slice of weights meets lies together in the
// core's first cache (with one token's pairs a whole row of tokens apart,
// the loads fell into a handful of its sets); per group and token the
// scale of the integers and the sum of the integers on that scale, which the
// biases multiply, so that the rounding errors come in times the weights.
struct PackedActivations {
    std::size_t tokens = 0;  // padded
    std::size_t pairsPerToken = 0;
    std::vector<std::int32_t> pairs;
    std::vector<float> scales, sums;  // [group][token]
};

// One token's 64 values of a group: their scale and sum, and their pairs
// into `pairs` (a stride of `stride` lanes from one pair to the next).
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) void packGroup(const float* x, std::int32_t* pairs,
                                                                             std::size_t stride, float& scale,
                                                                             float& sum) {
    __m512 v[4];
    __m512 largest = _mm512_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        v[j] = _mm512_loadu_ps(x + 16 * j);
        largest = _mm512_max_ps(largest, _mm512_abs_ps(v[j]));
    }
    const float top = _mm512_reduce_max_ps(largest);
    scale = top > 0 ? top / 32767.0f : 1.0f;
    const __m512 inverse = _mm512_set1_ps(1.0f / scale);
    __m512i total = _mm512_setzero_si512();
    alignas(32) std::int32_t lanes[8];
    for (int j = 0; j < 4; ++j) {
        // Sixteen values as sixteen 16-bit integers in order: eight pairs.
        const __m512i rounded = _mm512_cvtps_epi32(_mm512_mul_ps(v[j], inverse));
        total = _mm512_add_epi32(total, rounded);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm512_cvtsepi32_epi16(rounded));
        for (int p = 0; p < 8; ++p) pairs[std::size_t(8 * j + p) * stride] = lanes[p];
    }
    sum = float(_mm512_reduce_add_epi32(total)) * scale;
}

void packActivations(const float* a, std::size_t count, std::size_t columns, PackedActivations& out, ThreadPool& pool) {
    out.tokens = (count + tileTokens - 1) / tileTokens * tileTokens;
    out.pairsPerToken = columns / 2;
    const std::size_t groups = columns / 64;
    out.pairs.assign(columns / 2 * out.tokens, 0);
    out.scales.assign(groups * out.tokens, 0.0f);
    out.sums.assign(groups * out.tokens, 0.0f);
    pool.parallelFor(
        count,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                for (std::size_t g = 0; g < groups; ++g) {
                    const std::size_t pair = (t / tileTokens * out.pairsPerToken + g * 32) * tileTokens + t % tileTokens;
                    packGroup(a + t * columns + g * 64, out.pairs.data() + pair, tileTokens,
                              out.scales[g * out.tokens + t], out.sums[g * out.tokens + t]);
                }
            }
        },
        4);
}

// A slice of weight rows over a slice of columns, widened: per row, per pair
// of columns, the two nibbles as 16-bit integers in one 32-bit lane; per row
// and group the scale and bias as floats.
struct WeightSlice {
    std::vector<std::int32_t> pairs;   // [row][pair]
    std::vector<float> scales, biases;  // [row][group]
};

__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) void widenSlice(const QuantizedMatrix& m, std::size_t row0,
                                                                              std::size_t rows, std::size_t column0,
                                                                              std::size_t columns, WeightSlice& slice) {
    const std::size_t pairs = columns / 2, groups = columns / 64;
    slice.pairs.resize(rows * pairs);
    slice.scales.resize(rows * groups);
    slice.biases.resize(rows * groups);
    const __m512i nibble = _mm512_set1_epi32(15);
    for (std::size_t r = 0; r < rows; ++r) {
        // Byte b of a row holds columns 2b (low nibble) and 2b + 1.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(m.words + (row0 + r) * m.wordsPerRow()) + column0 / 2;
        std::int32_t* out = slice.pairs.data() + r * pairs;
        // The row's bytes of the next slice, asked for now: a slice of each
        // row is a few lines, a row apart, which the hardware's prefetcher
        // does not see as a stream, and the tiles of this slice take long
        // enough to hide the wait.
        for (std::size_t ahead = pairs; ahead < 2 * pairs; ahead += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(bytes + ahead), _MM_HINT_T1);
        }
        for (std::size_t p = 0; p < pairs; p += 16) {
            const __m512i d = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p)));
            const __m512i pair = _mm512_or_si512(_mm512_and_si512(d, nibble), _mm512_slli_epi32(_mm512_srli_epi32(d, 4), 16));
            _mm512_storeu_si512(out + p, pair);
        }
        const std::uint16_t* scales = m.scales + (row0 + r) * m.groupsPerRow() + column0 / 64;
        const std::uint16_t* biases = m.biases + (row0 + r) * m.groupsPerRow() + column0 / 64;
        for (std::size_t g = 0; g < groups; ++g) {
            slice.scales[r * groups + g] = bf16ToFloat(loadU16(scales + g));
            slice.biases[r * groups + g] = bf16ToFloat(loadU16(biases + g));
        }
    }
}

// Four weight rows against 64 tokens over one slice of columns, adding to
// `out` ([4 rows][stride] floats, tokens side by side). Written out row by
// row so that all sixteen sums stay in registers.
#define TOVIRA_ROWS(step) step(0) step(1) step(2) step(3)
#define TOVIRA_QUANTIZED_TILE(name, targets)                                                                   \
    __attribute__((target(targets))) void name(const WeightSlice& slice, std::size_t r0, std::size_t pairs,         \
                                               const PackedActivations& a, std::size_t pair0, std::size_t t0,     \
                                               float* out, std::size_t stride) {                                  \
        const std::size_t groups = pairs / 32;                                                                    \
        const std::size_t group0 = pair0 / 32;                                                                    \
        /* The float sums stay in `out` between groups: held in registers too, */                                \
        /* they crowd the integer sums out of them. */                                                            \
        TOVIRA_ROWS(TOVIRA_DECLARE_ROW)                                                                           \
        for (std::size_t g = 0; g < groups; ++g) {                                                                \
            TOVIRA_ROWS(TOVIRA_ZERO_ROW)                                                                          \
            const std::int32_t* x = a.pairs.data() + (t0 / tileTokens * a.pairsPerToken + pair0 + g * 32) * tileTokens; \
            const std::int32_t* w = slice.pairs.data() + r0 * pairs + g * 32;                                     \
            for (std::size_t p = 0; p < 32; ++p, x += tileTokens) {                                                \
                const __m512i x0 = _mm512_loadu_si512(x), x1 = _mm512_loadu_si512(x + 16);                         \
                const __m512i x2 = _mm512_loadu_si512(x + 32), x3 = _mm512_loadu_si512(x + 48);                    \
                TOVIRA_ROWS(TOVIRA_DOT_ROW)                                                                       \
            }                                                                                                     \
            /* The tokens' scales and sums, loaded once for the four rows. */                                     \
            const std::size_t at = (group0 + g) * a.tokens + t0;                                                  \
            const __m512 sums0 = _mm512_loadu_ps(a.sums.data() + at), sums1 = _mm512_loadu_ps(a.sums.data() + at + 16); \
            const __m512 sums2 = _mm512_loadu_ps(a.sums.data() + at + 32), sums3 = _mm512_loadu_ps(a.sums.data() + at + 48); \
            const __m512 steps0 = _mm512_loadu_ps(a.scales.data() + at), steps1 = _mm512_loadu_ps(a.scales.data() + at + 16); \
            const __m512 steps2 = _mm512_loadu_ps(a.scales.data() + at + 32), steps3 = _mm512_loadu_ps(a.scales.data() + at + 48); \
            TOVIRA_ROWS(TOVIRA_SCALE_ROW)                                                                         \
        }                                                                                                         \
    }
#define TOVIRA_VECTORS(step, r) step(r, 0) step(r, 1) step(r, 2) step(r, 3)
#define TOVIRA_DECLARE_ROW(r) __m512i acc##r##0, acc##r##1, acc##r##2, acc##r##3;
#define TOVIRA_ZERO(r, v) acc##r##v = _mm512_setzero_si512();
#define TOVIRA_ZERO_ROW(r) TOVIRA_VECTORS(TOVIRA_ZERO, r)
#define TOVIRA_DOT_VECTOR(r, v) acc##r##v = TOVIRA_DOT(acc##r##v, wv, x##v);
#define TOVIRA_DOT_ROW(r)                                                 \
    {                                                                     \
        const __m512i wv = _mm512_set1_epi32(w[r * pairs + p]);           \
        TOVIRA_VECTORS(TOVIRA_DOT_VECTOR, r)                              \
    }
#define TOVIRA_SCALE_VECTOR(r, v)                                                                                \
    {                                                                                                            \
        float* target = out + r * stride + 16 * v;                                                               \
        const __m512 f = _mm512_fmadd_ps(bias, sums##v, _mm512_loadu_ps(target));                                \
        const __m512 steps = _mm512_mul_ps(scale, steps##v);                                                     \
        _mm512_storeu_ps(target, _mm512_fmadd_ps(_mm512_cvtepi32_ps(acc##r##v), steps, f));                      \
    }
#define TOVIRA_SCALE_ROW(r)                                                                        \
    {                                                                                              \
        const __m512 scale = _mm512_set1_ps(slice.scales[(r0 + r) * groups + g]);                  \
        const __m512 bias = _mm512_set1_ps(slice.biases[(r0 + r) * groups + g]);                   \
        TOVIRA_VECTORS(TOVIRA_SCALE_VECTOR, r)                                                     \
    }

// Written as the instruction itself: through the intrinsic, GCC 12 copies
// every one of the tile's sixteen sums to another register and back around
// each dot product, which costs the tile a third of its speed.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma"))) inline __m512i dotVnni(__m512i acc, __m512i w,
                                                                                                __m512i x) {
    asm("vpdpwssd %2, %1, %0" : "+v"(acc) : "v"(w), "v"(x));
    return acc;
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) inline __m512i dotAvx512(__m512i acc, __m512i w, __m512i x) {
    return _mm512_add_epi32(acc, _mm512_madd_epi16(w, x));
}

#define TOVIRA_DOT dotVnni
TOVIRA_QUANTIZED_TILE(tileVnni, "avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma")
#undef TOVIRA_DOT
#define TOVIRA_DOT dotAvx512
TOVIRA_QUANTIZED_TILE(tileAvx512, "avx512f,avx512bw,avx512vl,avx2,fma")
#undef TOVIRA_DOT
#undef TOVIRA_QUANTIZED_TILE
#undef TOVIRA_ROWS
#undef TOVIRA_DECLARE_ROW
#undef TOVIRA_VECTORS
#undef TOVIRA_ZERO
#undef TOVIRA_DOT_VECTOR
#undef TOVIRA_SCALE_VECTOR
#undef TOVIRA_ZERO_ROW
#undef TOVIRA_DOT_ROW
#undef TOVIRA_SCALE_ROW

// The same product with AVX2 alone, whose 16-bit dot products (vpmaddwd
// with an add, there being no VNNI) run about 1.6 times as many
// multiply-adds a cycle as its float FMA, but in sixteen registers. So the roles turn: a vector holds eight weight rows and the
// activations are broadcast, a token at a time; two vectors of rows by six
// tokens keep twelve sums in registers with three left for the operands,
// and the sums land as a token's run of rows, in the output's own order.
constexpr std::size_t avx2Tokens = 6;
constexpr std::size_t avx2RowBlock = 8;
// Rows a task takes at most: its widened slice (rows × 128 pairs of 32
// bits, 16 KB) stays in the core's first-level cache beside a tile's
// activations of the slice (3 KB).
constexpr std::size_t avx2PanelRows = 32;

// The activations for the AVX2 tiles: per pair of columns, the pair as two
// 16-bit integers in a 32-bit lane, six tokens side by side
// ([tile][pair][token of the tile]), so that a tile's broadcasts of one
// pair lie in one line; scales and sums as for the wide kernel.
__attribute__((target("avx2,fma"))) void packGroupAvx2(const float* x, std::int32_t* pairs, std::size_t stride,
                                                      float& scale, float& sum) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 v[8];
    __m256 largest = _mm256_setzero_ps();
    for (int j = 0; j < 8; ++j) {
        v[j] = _mm256_loadu_ps(x + 8 * j);
        largest = _mm256_max_ps(largest, _mm256_andnot_ps(sign, v[j]));
    }
    const __m128 folded = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
    const __m128 fours = _mm_max_ps(folded, _mm_movehl_ps(folded, folded));
    const float top = _mm_cvtss_f32(_mm_max_ss(fours, _mm_shuffle_ps(fours, fours, 1)));
    scale = top > 0 ? top / 32767.0f : 1.0f;
    const __m256 inverse = _mm256_set1_ps(1.0f / scale);
    __m256i total = _mm256_setzero_si256();
    alignas(32) std::int32_t lanes[8];
    for (int j = 0; j < 8; j += 2) {
        const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(v[j], inverse));
        const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(v[j + 1], inverse));
        total = _mm256_add_epi32(total, _mm256_add_epi32(a, b));
        // The packs work within 128-bit lanes; the permute puts the sixteen
        // values back in order, eight pairs.
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                           _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
        for (int p = 0; p < 8; ++p) pairs[std::size_t(4 * j + p) * stride] = lanes[p];
    }
    const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    const __m128i twos = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = float(_mm_cvtsi128_si32(_mm_add_epi32(twos, _mm_shuffle_epi32(twos, _MM_SHUFFLE(2, 3, 0, 1))))) * scale;
}

void packActivationsAvx2(const float* a, std::size_t count, std::size_t columns, PackedActivations& out,
                         ThreadPool& pool) {
    out.tokens = (count + avx2Tokens - 1) / avx2Tokens * avx2Tokens;
    out.pairsPerToken = columns / 2;
    const std::size_t groups = columns / 64;
    out.pairs.assign(columns / 2 * out.tokens, 0);
    out.scales.assign(groups * out.tokens, 0.0f);
    out.sums.assign(groups * out.tokens, 0.0f);
    pool.parallelFor(
        count,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                for (std::size_t g = 0; g < groups; ++g) {
                    const std::size_t pair = (t / avx2Tokens * out.pairsPerToken + g * 32) * avx2Tokens + t % avx2Tokens;
                    packGroupAvx2(a + t * columns + g * 64, out.pairs.data() + pair, avx2Tokens,
                                  out.scales[g * out.tokens + t], out.sums[g * out.tokens + t]);
                }
            }
        },
        4);
}

// A panel's rows over a slice of columns, widened for the AVX2 tiles: per
// block of eight rows, per pair of columns, the eight rows' pairs side by
// side ([block][pair][row of the block]); per group, the rows' scales and
// biases side by side ([group][row]). Rows past the matrix are zeros.
struct RowBlockSlice {
    std::vector<std::int32_t> pairs;
    std::vector<float> scales, biases;
};

// Eight rows' eight pairs (a vector a row) as eight vectors a pair.
__attribute__((target("avx2,fma"))) inline void transpose8(__m256i (&v)[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

__attribute__((target("avx2,fma"))) void widenRowBlocks(const QuantizedMatrix& m, std::size_t row0, std::size_t rows,
                                                       std::size_t paddedRows, std::size_t column0, std::size_t columns,
                                                       RowBlockSlice& slice) {
    const std::size_t pairs = columns / 2, groups = columns / 64;
    slice.pairs.assign(paddedRows * pairs, 0);
    slice.scales.assign(groups * paddedRows, 0.0f);
    slice.biases.assign(groups * paddedRows, 0.0f);
    // Byte b of a row holds columns 2b (low nibble) and 2b + 1.
    const auto bytesOf = [&](std::size_t r) {
        return reinterpret_cast<const std::uint8_t*>(m.words + (row0 + r) * m.wordsPerRow()) + column0 / 2;
    };
    const __m256i nibble = _mm256_set1_epi32(15);
    for (std::size_t first = 0; first < rows; first += avx2RowBlock) {
        const std::size_t count = std::min(avx2RowBlock, rows - first);
        std::int32_t* out = slice.pairs.data() + first * pairs;
        for (std::size_t r = first; r < first + count; ++r) {
            // The row's bytes of the next slice, asked for now, as the wide
            // kernel does.
            for (std::size_t ahead = pairs; ahead < 2 * pairs; ahead += 64) {
                _mm_prefetch(reinterpret_cast<const char*>(bytesOf(r) + ahead), _MM_HINT_T1);
            }
        }
        if (count == avx2RowBlock) {
            for (std::size_t p = 0; p < pairs; p += 8) {
                __m256i v[8];
                for (std::size_t i = 0; i < 8; ++i) {
                    const __m256i d =
                        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytesOf(first + i) + p)));
                    v[i] = _mm256_or_si256(_mm256_and_si256(d, nibble), _mm256_slli_epi32(_mm256_srli_epi32(d, 4), 16));
                }
                transpose8(v);
                for (std::size_t j = 0; j < 8; ++j) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (p + j) * avx2RowBlock), v[j]);
                }
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* bytes = bytesOf(first + i);
                for (std::size_t p = 0; p < pairs; ++p) {
                    out[p * avx2RowBlock + i] = std::int32_t(bytes[p] & 15) | std::int32_t(bytes[p] >> 4) << 16;
                }
            }
        }
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint16_t* scales = m.scales + (row0 + r) * m.groupsPerRow() + column0 / 64;
        const std::uint16_t* biases = m.biases + (row0 + r) * m.groupsPerRow() + column0 / 64;
        for (std::size_t g = 0; g < groups; ++g) {
            slice.scales[g * paddedRows + r] = bf16ToFloat(loadU16(scales + g));
            slice.biases[g * paddedRows + r] = bf16ToFloat(loadU16(biases + g));
        }
    }
}

// One group (32 pairs) of two blocks of rows against six tokens into
// twelve sums. Written as the instructions themselves: through the
// intrinsics, GCC 12 keeps half of the sums in memory and copies the rest
// between registers at every pair, at half the speed.
#define TOVIRA_TOKEN_AVX2(at, a0, a1)                        \
    "vpbroadcastd " #at "(%[x]), %%ymm14\n\t"                \
    "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"                 \
    "vpmaddwd %%ymm14, %%ymm13, %%ymm14\n\t"                 \
    "vpaddd %%ymm15, %[" #a0 "], %[" #a0 "]\n\t"             \
    "vpaddd %%ymm14, %[" #a1 "], %[" #a1 "]\n\t"
// One pair: the two blocks' rows from `w` (at byte offset `at`), the six
// tokens from `x` (at byte offsets t0 … t5).
#define TOVIRA_PAIR_AVX2(at, t0, t1, t2, t3, t4, t5)                                                          \
    "vmovdqu " #at "(%[w]), %%ymm12\n\t"                                                                     \
    "vmovdqu " #at "(%[w],%[stride],4), %%ymm13\n\t"                                                         \
    TOVIRA_TOKEN_AVX2(t0, a00, a10) TOVIRA_TOKEN_AVX2(t1, a01, a11) TOVIRA_TOKEN_AVX2(t2, a02, a12)          \
    TOVIRA_TOKEN_AVX2(t3, a03, a13) TOVIRA_TOKEN_AVX2(t4, a04, a14) TOVIRA_TOKEN_AVX2(t5, a05, a15)
__attribute__((target("avx2,fma"))) inline void groupAvx2(const std::int32_t* w, std::size_t blockStride,
                                                          const std::int32_t* x, __m256i (&acc)[2][avx2Tokens]) {
    const std::int32_t* end = w + 32 * avx2RowBlock;
    // Two pairs a pass.
    asm("1:\n\t"
        TOVIRA_PAIR_AVX2(0, 0, 4, 8, 12, 16, 20) TOVIRA_PAIR_AVX2(32, 24, 28, 32, 36, 40, 44)
        "add $64, %[w]\n\t"
        "add $48, %[x]\n\t"
        "cmp %[end], %[w]\n\t"
        "jne 1b\n\t"
        : [a00] "+x"(acc[0][0]), [a01] "+x"(acc[0][1]), [a02] "+x"(acc[0][2]), [a03] "+x"(acc[0][3]),
          [a04] "+x"(acc[0][4]), [a05] "+x"(acc[0][5]), [a10] "+x"(acc[1][0]), [a11] "+x"(acc[1][1]),
          [a12] "+x"(acc[1][2]), [a13] "+x"(acc[1][3]), [a14] "+x"(acc[1][4]), [a15] "+x"(acc[1][5]), [w] "+r"(w),
          [x] "+r"(x)
        : [stride] "r"(blockStride), [end] "r"(end)
        : "xmm12", "xmm13", "xmm14", "xmm15", "cc", "memory");
}
#undef TOVIRA_PAIR_AVX2
#undef TOVIRA_TOKEN_AVX2

// `Blocks` blocks of eight rows (from `block0` of the slice) against six
// tokens (tile `tile` of the activations) over the slice, adding to `out`
// ([token][stride] floats, the rows of each token side by side).
template <std::size_t Blocks>
__attribute__((target("avx2,fma"))) void tileAvx2(const RowBlockSlice& slice, std::size_t block0, std::size_t pairs,
                                                  std::size_t paddedRows, const PackedActivations& a, std::size_t pair0,
                                                  std::size_t tile, float* out, std::size_t stride) {
    const std::size_t groups = pairs / 32, group0 = pair0 / 32;
    const std::int32_t* w = slice.pairs.data() + block0 * pairs * avx2RowBlock;
    const std::int32_t* x = a.pairs.data() + (tile * a.pairsPerToken + pair0) * avx2Tokens;
    for (std::size_t g = 0; g < groups; ++g) {
        __m256i acc[Blocks][avx2Tokens];
        _Pragma("GCC unroll 2") for (std::size_t b = 0; b < Blocks; ++b) {
            _Pragma("GCC unroll 6") for (std::size_t t = 0; t < avx2Tokens; ++t) acc[b][t] = _mm256_setzero_si256();
        }
        if constexpr (Blocks == 2) {
            groupAvx2(w + g * 32 * avx2RowBlock, pairs * avx2RowBlock, x + g * 32 * avx2Tokens, acc);
        } else {
            for (std::size_t p = g * 32; p < g * 32 + 32; ++p) {
                const __m256i rows = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + p * avx2RowBlock));
                _Pragma("GCC unroll 6") for (std::size_t t = 0; t < avx2Tokens; ++t) {
                    acc[0][t] = _mm256_add_epi32(acc[0][t], _mm256_madd_epi16(rows, _mm256_set1_epi32(x[p * avx2Tokens + t])));
                }
            }
        }
        const std::size_t at = (group0 + g) * a.tokens + tile * avx2Tokens;
        _Pragma("GCC unroll 2") for (std::size_t b = 0; b < Blocks; ++b) {
            const std::size_t row = (block0 + b) * avx2RowBlock;
            const __m256 scale = _mm256_loadu_ps(slice.scales.data() + g * paddedRows + row);
            const __m256 bias = _mm256_loadu_ps(slice.biases.data() + g * paddedRows + row);
            _Pragma("GCC unroll 6") for (std::size_t t = 0; t < avx2Tokens; ++t) {
                float* target = out + t * stride + row;
                const __m256 f = _mm256_fmadd_ps(bias, _mm256_set1_ps(a.sums[at + t]), _mm256_loadu_ps(target));
                const __m256 steps = _mm256_mul_ps(scale, _mm256_set1_ps(a.scales[at + t]));
                _mm256_storeu_ps(target, _mm256_fmadd_ps(_mm256_cvtepi32_ps(acc[b][t]), steps, f));
            }
        }
    }
}

void quantizedGemmAvx2(const QuantizedMatrix& m, const float* a, std::size_t count, float* c, ThreadPool& pool) {
    // Kept from call to call on the calling thread, as the wide kernel's.
    thread_local PackedActivations kept;
    PackedActivations& packed = kept;
    packActivationsAvx2(a, count, m.columns, packed, pool);
    // Panels of whole blocks of rows, small enough that every thread gets
    // several.
    const std::size_t wanted = m.rows / (pool.threads() * 4);
    const std::size_t panel =
        std::clamp<std::size_t>(wanted / (2 * avx2RowBlock) * (2 * avx2RowBlock), 2 * avx2RowBlock, avx2PanelRows);
    const std::size_t panels = (m.rows + panel - 1) / panel;
    std::atomic<std::size_t> next{0};
    pool.parallelFor(pool.threads(), [&](std::size_t, std::size_t) {
        thread_local RowBlockSlice slice;
        thread_local std::vector<float> out;  // [token][panel's padded rows]
        for (std::size_t task = next.fetch_add(1); task < panels; task = next.fetch_add(1)) {
            const std::size_t row0 = task * panel;
            const std::size_t rows = std::min(panel, m.rows - row0);
            const std::size_t padded = (rows + avx2RowBlock - 1) / avx2RowBlock * avx2RowBlock;
            const std::size_t blocks = padded / avx2RowBlock;
            out.assign(packed.tokens * padded, 0.0f);
            for (std::size_t column0 = 0; column0 < m.columns; column0 += avx2SliceColumns) {
                const std::size_t columns = std::min(avx2SliceColumns, m.columns - column0);
                widenRowBlocks(m, row0, rows, padded, column0, columns, slice);
                // Each tile of tokens against all of the panel's blocks of
                // rows, two at a time: the tile's activations and the
                // panel's widened slice both stay in the core's first cache.
                const std::size_t tiles = packed.tokens / avx2Tokens;
                for (std::size_t tile = 0; tile < tiles; ++tile) {
                    for (std::size_t block = 0; block < blocks; block += 2) {
                        float* target = out.data() + tile * avx2Tokens * padded;
                        if (block + 2 <= blocks) {
                            tileAvx2<2>(slice, block, columns / 2, padded, packed, column0 / 2, tile, target, padded);
                        } else {
                            tileAvx2<1>(slice, block, columns / 2, padded, packed, column0 / 2, tile, target, padded);
                        }
                    }
                }
            }
            for (std::size_t t = 0; t < count; ++t) {
                std::copy_n(out.data() + t * padded, rows, c + t * m.rows + row0);
            }
        }
    });
}

}  // namespace

std::optional<GemmKernel> chosenGemmKernel(const QuantizedMatrix& matrix) {
    if (matrix.bits != 4 || matrix.groupSize != 64 || matrix.columns % 64 != 0 || matrix.rows == 0) return std::nullopt;
    if (features().avx512 && matrix.rows % tileRows == 0) {
        return features().avx512Vnni ? GemmKernel::avx512Vnni : GemmKernel::avx512;
    }
    if (features().avx2 && features().fma) return GemmKernel::avx2;
    return std::nullopt;
}

bool quantizedGemmSupported(const QuantizedMatrix& matrix) { return chosenGemmKernel(matrix).has_value(); }

void quantizedGemm(const QuantizedMatrix& m, const float* a, std::size_t count, float* c, ThreadPool& pool) {
    if (const auto kernel = chosenGemmKernel(m)) quantizedGemm(m, a, count, c, pool, *kernel);
}

void quantizedGemm(const QuantizedMatrix& m, const float* a, std::size_t count, float* c, ThreadPool& pool,
                   GemmKernel kernel) {
    if (count == 0) return;
    if (kernel == GemmKernel::avx2) {
        quantizedGemmAvx2(m, a, count, c, pool);
        return;
    }
    // Kept from call to call on the calling thread: a fresh buffer of a
    // chunk's activations is fresh pages, each a fault, for every product.
    // The workers see it through the reference, not their own thread's.
    thread_local PackedActivations kept;
    PackedActivations& packed = kept;
    packActivations(a, count, m.columns, packed, pool);
    // Each task is a panel of weight rows: small enough that every thread
    // gets several, at most 64 rows so that a widened slice stays in the
    // core's own cache.
    const std::size_t wanted = m.rows / (pool.threads() * 4);
    const std::size_t panel = std::clamp<std::size_t>(wanted / tileRows * tileRows, tileRows, 64);
    const std::size_t panels = (m.rows + panel - 1) / panel;
    const bool vnni = kernel == GemmKernel::avx512Vnni;
    // Rows of a panel's sums a cache line more than the padded tokens
    // apart: a power of two apart, the copy into `c`, which reads down a
    // column of them, met them all in two sets of the core's first cache.
    const std::size_t stride = packed.tokens + 16;
    std::atomic<std::size_t> next{0};
    pool.parallelFor(pool.threads(), [&](std::size_t, std::size_t) {
        thread_local WeightSlice slice;
        thread_local std::vector<float> out;  // [row][token], rows `stride` apart
        for (std::size_t task = next.fetch_add(1); task < panels; task = next.fetch_add(1)) {
            const std::size_t row0 = task * panel;
            const std::size_t rows = std::min(panel, m.rows - row0);
            out.assign(rows * stride, 0.0f);
            for (std::size_t column0 = 0; column0 < m.columns; column0 += sliceColumns) {
                const std::size_t columns = std::min(sliceColumns, m.columns - column0);
                widenSlice(m, row0, rows, column0, columns, slice);
                for (std::size_t t0 = 0; t0 < packed.tokens; t0 += tileTokens) {
                    for (std::size_t r0 = 0; r0 < rows; r0 += tileRows) {
                        float* target = out.data() + r0 * stride + t0;
                        if (vnni) {
                            tileVnni(slice, r0, columns / 2, packed, column0 / 2, t0, target, stride);
                        } else {
                            tileAvx512(slice, r0, columns / 2, packed, column0 / 2, t0, target, stride);
                        }
                    }
                }
            }
            for (std::size_t t = 0; t < count; ++t) {
                for (std::size_t r = 0; r < rows; ++r) c[t * m.rows + row0 + r] = out[r * stride + t];
            }
        }
    });
}

}  // namespace tovira::math
