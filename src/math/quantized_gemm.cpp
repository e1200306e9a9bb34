#include "math/quantized_gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "math/activations.h"
#include "math/cpu_features.h"
#include "math/half.h"
#include "math/thread_pool.h"
#include "math/unaligned.h"

namespace tovira::math {
namespace {

// Tokens a tile spans (four vectors of sixteen), weight rows a tile spans,
// and input columns one slice of the weights covers. Four rows by four
// vectors keep sixteen sums in registers with a load of the activations
// for every four dot products. A slice of 128 columns keeps a tile's
// activations of it (16 KB) in the core's first-level cache and a panel's
// widened slice (up to 64 KB) in its second: with 256, slower on one core.
constexpr std::size_t tileTokens = 64;
constexpr std::size_t tileRows = 4;
constexpr std::size_t sliceColumns = 128;
// The AVX2 kernel's slices, of which its panels are sized.
constexpr std::size_t avx2SliceColumns = 256;

// A buffer kept from call to call made at least `size` long, what it holds
// left as it is (its users write before they read): a vector resized
// down and up again clears what it grows by, megabytes for every product
// of a chunk.
template <class T>
void grow(std::vector<T>& buffer, std::size_t size) {
    if (buffer.size() < size) buffer.resize(size);
}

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

// Sixteen vectors of sixteen 32-bit lanes, transposed: lane j of vector i
// becomes lane i of vector j. Step k swaps bit k of the lane with bit k of
// the vector: of two vectors 2^k apart, the first keeps its lanes with that
// bit clear and takes the second's others, and the second the reverse.
__attribute__((target("avx512f"), always_inline)) inline void transpose16(__m512i (&v)[16]) {
    static constexpr auto indices = [] {
        std::array<std::array<std::array<std::int32_t, 16>, 2>, 4> table{};
        for (int k = 0; k < 4; ++k) {
            const int d = 1 << k;
            for (int lane = 0; lane < 16; ++lane) {
                // Lanes 16 and up name the second vector's.
                table[k][0][lane] = lane & d ? 16 + lane - d : lane;
                table[k][1][lane] = lane & d ? 16 + lane : lane + d;
            }
        }
        return table;
    }();
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const __m512i first = _mm512_loadu_si512(indices[k][0].data());
        const __m512i second = _mm512_loadu_si512(indices[k][1].data());
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            if (i & (1 << k)) continue;
            const __m512i a = v[i], b = v[i + (1 << k)];
            v[i] = _mm512_permutex2var_epi32(a, first, b);
            v[i + (1 << k)] = _mm512_permutex2var_epi32(a, second, b);
        }
    }
}

// One token's 64 values of a group as 32 pairs in order (`pairs`), with
// their scale and the sum of the integers on it.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) void packGroup(const float* x, std::int32_t* pairs,
                                                                             float& scale, float& sum) {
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
    for (int j = 0; j < 4; ++j) {
        // Sixteen values as sixteen 16-bit integers in order: eight pairs.
        const __m512i rounded = _mm512_cvtps_epi32(_mm512_mul_ps(v[j], inverse));
        total = _mm512_add_epi32(total, rounded);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + 8 * j), _mm512_cvtsepi32_epi16(rounded));
    }
    sum = float(_mm512_reduce_add_epi32(total)) * scale;
}

// Sixteen tokens from `t0` (a multiple of sixteen), every group: each
// token's pairs in a row of their own, then turned so that a pair's sixteen
// tokens are one line of the tile. Tokens past `count` are zeros.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) void packTokens(const float* a, std::size_t count,
                                                                              std::size_t columns, std::size_t t0,
                                                                              PackedActivations& out) {
    const std::size_t groups = columns / 64;
    const std::size_t valid = count > t0 ? std::min<std::size_t>(16, count - t0) : 0;
    alignas(64) std::int32_t rows[16][32] = {};
    alignas(64) float scales[16] = {}, sums[16] = {};
    std::int32_t* tile = out.pairs.data() + (t0 / tileTokens * out.pairsPerToken) * tileTokens + t0 % tileTokens;
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t t = 0; t < valid; ++t) packGroup(a + (t0 + t) * columns + g * 64, rows[t], scales[t], sums[t]);
        for (std::size_t half = 0; half < 2; ++half) {
            __m512i v[16];
            for (int t = 0; t < 16; ++t) v[t] = _mm512_load_si512(rows[t] + 16 * half);
            transpose16(v);
            for (std::size_t p = 0; p < 16; ++p) {
                _mm512_storeu_si512(tile + (g * 32 + 16 * half + p) * tileTokens, v[p]);
            }
        }
        _mm512_storeu_ps(out.scales.data() + g * out.tokens + t0, _mm512_load_ps(scales));
        _mm512_storeu_ps(out.sums.data() + g * out.tokens + t0, _mm512_load_ps(sums));
    }
}

void packActivations(const float* a, std::size_t count, std::size_t columns, PackedActivations& out, ThreadPool& pool) {
    out.tokens = (count + tileTokens - 1) / tileTokens * tileTokens;
    out.pairsPerToken = columns / 2;
    const std::size_t groups = columns / 64;
    // Every element is written below, padding too: no clearing first.
    grow(out.pairs, columns / 2 * out.tokens);
    grow(out.scales, groups * out.tokens);
    grow(out.sums, groups * out.tokens);
    pool.parallelFor(out.tokens / 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t block = begin; block < end; ++block) packTokens(a, count, columns, block * 16, out);
    });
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
    grow(slice.pairs, rows * pairs);
    grow(slice.scales, rows * groups);
    grow(slice.biases, rows * groups);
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

// One group (32 pairs) of four weight rows (`w`, rows `rowBytes` apart)
// against a tile's 64 tokens (`x`, each pair's tokens side by side) into
// sixteen sums, `acc`. Written as the instructions themselves: through the
// intrinsics, GCC 12 copies the sums to other registers and back around the
// dot products wherever the code about them changes, at up to a third of
// the tile's speed. Processors without VNNI take vpmaddwd and an add. The
// functions' targets leave VNNI out: it is in the text alone, so that
// nothing the compiler writes for the other processors uses it.
#define TOVIRA_WIDE "avx512f,avx512bw,avx512vl,avx2,fma"
#define TOVIRA_ROW_BROADCAST(at, base, reg) "vpbroadcastd " #at "(%[w]" base "), %%zmm" #reg "\n\t"
#define TOVIRA_BROADCASTS(at)                                                                    \
    TOVIRA_ROW_BROADCAST(at, "", 24) TOVIRA_ROW_BROADCAST(at, ",%[s],1", 25)                   \
    TOVIRA_ROW_BROADCAST(at, ",%[s],2", 26) TOVIRA_ROW_BROADCAST(at, ",%[s3],1", 27)
#define TOVIRA_LOADS(x0, x1, x2, x3)                                                                      \
    "vmovdqu64 " #x0 "(%[x]), %%zmm28\n\t" "vmovdqu64 " #x1 "(%[x]), %%zmm29\n\t"                         \
    "vmovdqu64 " #x2 "(%[x]), %%zmm30\n\t" "vmovdqu64 " #x3 "(%[x]), %%zmm31\n\t"
#define TOVIRA_VNNI(w, x, acc) "vpdpwssd %%zmm" #x ", %%zmm" #w ", %[" #acc "]\n\t"
#define TOVIRA_MADD(w, x, acc) "vpmaddwd %%zmm" #x ", %%zmm" #w ", %%zmm20\n\t" "vpaddd %%zmm20, %[" #acc "], %[" #acc "]\n\t"
#define TOVIRA_ROW_DOTS(dot, w, r) dot(w, 28, a##r##0) dot(w, 29, a##r##1) dot(w, 30, a##r##2) dot(w, 31, a##r##3)
#define TOVIRA_PAIR(dot, at, x0, x1, x2, x3)                                                          \
    TOVIRA_LOADS(x0, x1, x2, x3) TOVIRA_BROADCASTS(at)                                               \
    TOVIRA_ROW_DOTS(dot, 24, 0) TOVIRA_ROW_DOTS(dot, 25, 1) TOVIRA_ROW_DOTS(dot, 26, 2) TOVIRA_ROW_DOTS(dot, 27, 3)
#define TOVIRA_ZERO(acc) "vpxord %[" #acc "], %[" #acc "], %[" #acc "]\n\t"
#define TOVIRA_ZERO_ROW(r) TOVIRA_ZERO(a##r##0) TOVIRA_ZERO(a##r##1) TOVIRA_ZERO(a##r##2) TOVIRA_ZERO(a##r##3)
#define TOVIRA_ZEROS TOVIRA_ZERO_ROW(0) TOVIRA_ZERO_ROW(1) TOVIRA_ZERO_ROW(2) TOVIRA_ZERO_ROW(3)
#define TOVIRA_GROUP(name, targets, dot)                                                                             \
    __attribute__((target(targets))) inline void name(const std::int32_t* w, std::size_t rowBytes,                  \
                                                      const std::int32_t* x, __m512i (&acc)[4][4]) {                \
        const std::int32_t* end = x + 32 * tileTokens;                                                               \
        /* The sums from zero (as outputs alone they fit the operands GCC */                                         \
        /* allows), then two pairs a pass. */                                                                        \
        asm(TOVIRA_ZEROS "1:\n\t" TOVIRA_PAIR(dot, 0, 0, 64, 128, 192) TOVIRA_PAIR(dot, 4, 256, 320, 384, 448)                   \
            "add $512, %[x]\n\t"                                                                                     \
            "add $8, %[w]\n\t"                                                                                       \
            "cmp %[end], %[x]\n\t"                                                                                   \
            "jne 1b\n\t"                                                                                             \
            : [a00] "=v"(acc[0][0]), [a01] "=v"(acc[0][1]), [a02] "=v"(acc[0][2]), [a03] "=v"(acc[0][3]),           \
              [a10] "=v"(acc[1][0]), [a11] "=v"(acc[1][1]), [a12] "=v"(acc[1][2]), [a13] "=v"(acc[1][3]),           \
              [a20] "=v"(acc[2][0]), [a21] "=v"(acc[2][1]), [a22] "=v"(acc[2][2]), [a23] "=v"(acc[2][3]),           \
              [a30] "=v"(acc[3][0]), [a31] "=v"(acc[3][1]), [a32] "=v"(acc[3][2]), [a33] "=v"(acc[3][3]),           \
              [x] "+r"(x), [w] "+r"(w)                                                                               \
            : [s] "r"(rowBytes), [s3] "r"(3 * rowBytes), [end] "r"(end)                                              \
            : "xmm20", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31", "cc", "memory");     \
    }
TOVIRA_GROUP(groupVnni, TOVIRA_WIDE, TOVIRA_VNNI)
TOVIRA_GROUP(groupAvx512, TOVIRA_WIDE, TOVIRA_MADD)
#undef TOVIRA_GROUP
#undef TOVIRA_ZEROS
#undef TOVIRA_ZERO_ROW
#undef TOVIRA_ZERO
#undef TOVIRA_PAIR
#undef TOVIRA_ROW_DOTS
#undef TOVIRA_MADD
#undef TOVIRA_VNNI
#undef TOVIRA_LOADS
#undef TOVIRA_BROADCASTS
#undef TOVIRA_ROW_BROADCAST

// Four weight rows against 64 tokens over one slice of columns, adding to
// `out` ([4 rows][stride] floats, tokens side by side), or writing it when
// `fresh` (the first slice). The float sums stay in `out` between groups:
// held in registers too, they crowd the integer sums out of them.
template <bool vnni>
__attribute__((target(TOVIRA_WIDE))) void tile512(
    const WeightSlice& slice, std::size_t r0, std::size_t pairs, const PackedActivations& a, std::size_t pair0,
    std::size_t t0, float* out, std::size_t stride, bool fresh) {
    const std::size_t groups = pairs / 32;
    const std::size_t group0 = pair0 / 32;
    const float* scales = slice.scales.data() + r0 * groups;
    const float* biases = slice.biases.data() + r0 * groups;
    const std::int32_t* x = a.pairs.data() + (t0 / tileTokens * a.pairsPerToken + pair0) * tileTokens;
    const std::int32_t* w = slice.pairs.data() + r0 * pairs;
    for (std::size_t g = 0; g < groups; ++g) {
        __m512i acc[4][4];
        if constexpr (vnni) {
            groupVnni(w + g * 32, pairs * sizeof(std::int32_t), x + g * 32 * tileTokens, acc);
        } else {
            groupAvx512(w + g * 32, pairs * sizeof(std::int32_t), x + g * 32 * tileTokens, acc);
        }
        // The tokens' scales and sums, loaded once for the four rows; the
        // first group of the first slice finds nothing in `out`.
        const float* tokenSums = a.sums.data() + (group0 + g) * a.tokens + t0;
        const float* tokenSteps = a.scales.data() + (group0 + g) * a.tokens + t0;
        const bool empty = fresh && g == 0;
#pragma GCC unroll 4
        for (std::size_t v = 0; v < 4; ++v) {
            const __m512 sums = _mm512_loadu_ps(tokenSums + 16 * v), steps = _mm512_loadu_ps(tokenSteps + 16 * v);
#pragma GCC unroll 4
            for (std::size_t r = 0; r < 4; ++r) {
                float* target = out + r * stride + 16 * v;
                const __m512 f = _mm512_fmadd_ps(_mm512_set1_ps(biases[r * groups + g]), sums,
                                                 empty ? _mm512_setzero_ps() : _mm512_loadu_ps(target));
                const __m512 step = _mm512_mul_ps(_mm512_set1_ps(scales[r * groups + g]), steps);
                _mm512_storeu_ps(target, _mm512_fmadd_ps(_mm512_cvtepi32_ps(acc[r][v]), step, f));
            }
        }
    }
}
#undef TOVIRA_WIDE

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

// How the wide kernels share a product out: tasks of a panel of rows
// against a block of token tiles. Every panel reads all of its tokens'
// activations from beyond the core's own caches once, so panels are as
// tall as the widened slice allows in the core's second-level cache (with
// panels of 64 rows, eight threads waited on those reads for two fifths of
// their time). The tasks are alike in size and come in whole rounds of the
// threads, at least two, so that no thread waits at the end for one task
// longer than the others (a product of 1536 rows in 256-row panels and
// three token blocks of 3, 3 and 2 tiles left threads idle for a sixth of
// it); of such shares, the one with the fewest tasks.
struct Blocking {
    std::size_t panelRows = 0, panels = 0, tilesPerTask = 0, tokenBlocks = 0;
    std::size_t tasks() const { return panels * tokenBlocks; }
};

Blocking blockingFor(std::size_t rows, std::size_t tiles, std::size_t threads) {
    constexpr std::size_t tallest = 256, shortest = 64;
    const std::size_t fewest = (rows + tallest - 1) / tallest;
    Blocking best;
    double bestShare = 0;
    for (std::size_t panels = fewest; panels <= std::max(fewest, rows / shortest); ++panels) {
        // As even as whole tiles of rows make them.
        const std::size_t panelRows = ((rows + panels - 1) / panels + tileRows - 1) / tileRows * tileRows;
        if ((rows + panelRows - 1) / panelRows != panels) continue;
        for (std::size_t blocks = 1; blocks <= tiles; ++blocks) {
            if (tiles % blocks) continue;
            const std::size_t tasks = panels * blocks;
            const std::size_t rounds = std::max<std::size_t>((tasks + threads - 1) / threads, 2);
            // The share of the threads' time the tasks keep busy.
            const double share = double(tasks) / double(rounds * threads);
            if (share > bestShare + 0.02 || (share > bestShare - 0.02 && tasks < best.tasks())) {
                best = {panelRows, panels, tiles / blocks, blocks};
                bestShare = std::max(bestShare, share);
            }
        }
    }
    return best;
}

// A task's sums ([row][token], rows `stride` apart) into the product's
// rows of tokens ([token][row], tokens `rowStride` apart), sixteen by
// sixteen turned in registers: one at a time, the loads went down a column.
__attribute__((target("avx512f"))) void putTransposed(const float* out, std::size_t stride, std::size_t rows,
                                                       std::size_t tokens, float* c, std::size_t rowStride) {
    const std::size_t wholeRows = rows / 16 * 16, wholeTokens = tokens / 16 * 16;
    // Sixteen tokens' rows at a time, so that the stores into `c` run along
    // its rows (a token's rows of a large product are a page of their own).
    for (std::size_t t = 0; t < wholeTokens; t += 16) {
        for (std::size_t r = 0; r < wholeRows; r += 16) {
            __m512i v[16];
            for (std::size_t i = 0; i < 16; ++i) {
                v[i] = _mm512_castps_si512(_mm512_loadu_ps(out + (r + i) * stride + t));
            }
            transpose16(v);
            for (std::size_t i = 0; i < 16; ++i) _mm512_storeu_ps(c + (t + i) * rowStride + r, _mm512_castsi512_ps(v[i]));
        }
    }
    for (std::size_t t = 0; t < tokens; ++t) {
        const std::size_t first = t < wholeTokens ? wholeRows : 0;
        for (std::size_t r = first; r < rows; ++r) c[t * rowStride + r] = out[r * stride + t];
    }
}

// One matrix's part of a task: rows [row0, row0 + rows) against token tiles
// [tile0, tile0 + tiles) into `out` ([row][token], rows `stride` apart).
void panelProduct(const QuantizedMatrix& m, const PackedActivations& packed, std::size_t row0, std::size_t rows,
                  std::size_t tile0, std::size_t tiles, float* out, std::size_t stride, bool vnni, WeightSlice& slice) {
    for (std::size_t column0 = 0; column0 < m.columns; column0 += sliceColumns) {
        const std::size_t columns = std::min(sliceColumns, m.columns - column0);
        widenSlice(m, row0, rows, column0, columns, slice);
        // Each tile of tokens against all of the panel's rows: the tile's
        // activations of the slice stay in the core's first cache, the
        // panel's widened slice in its second.
        for (std::size_t tile = tile0; tile < tile0 + tiles; ++tile) {
            for (std::size_t r0 = 0; r0 < rows; r0 += tileRows) {
                float* target = out + r0 * stride + (tile - tile0) * tileTokens;
                const std::size_t t0 = tile * tileTokens;
                if (vnni) {
                    tile512<true>(slice, r0, columns / 2, packed, column0 / 2, t0, target, stride, column0 == 0);
                } else {
                    tile512<false>(slice, r0, columns / 2, packed, column0 / 2, t0, target, stride, column0 == 0);
                }
            }
        }
    }
}

// The wide kernels' product of `m`, or with `up` the gated product: each
// task's rows of both, combined before they are put.
void productsOf(const QuantizedMatrix& m, const QuantizedMatrix* up, const float* a, std::size_t count, float* c,
                ThreadPool& pool, GemmKernel kernel) {
    // Kept from call to call on the calling thread: a fresh buffer of a
    // chunk's activations is fresh pages, each a fault, for every product.
    // The workers see it through the reference, not their own thread's.
    thread_local PackedActivations kept;
    PackedActivations& packed = kept;
    packActivations(a, count, m.columns, packed, pool);
    const Blocking blocking = blockingFor(m.rows, packed.tokens / tileTokens, pool.threads());
    const bool vnni = kernel == GemmKernel::avx512Vnni;
    // Rows of a task's sums a cache line more than its tokens apart: a
    // power of two apart, the turn into `c`, which reads down a column of
    // them, met them all in a few sets of the core's first cache.
    const std::size_t stride = blocking.tilesPerTask * tileTokens + 16;
    std::atomic<std::size_t> next{0};
    pool.parallelFor(pool.threads(), [&](std::size_t, std::size_t) {
        thread_local WeightSlice slice;
        thread_local std::vector<float> out, other;  // [row][token], rows `stride` apart
        for (std::size_t task = next.fetch_add(1); task < blocking.tasks(); task = next.fetch_add(1)) {
            const std::size_t row0 = task / blocking.tokenBlocks * blocking.panelRows;
            const std::size_t rows = std::min(blocking.panelRows, m.rows - row0);
            const std::size_t tile0 = task % blocking.tokenBlocks * blocking.tilesPerTask;
            const std::size_t tiles = std::min(blocking.tilesPerTask, packed.tokens / tileTokens - tile0);
            grow(out, rows * stride);
            panelProduct(m, packed, row0, rows, tile0, tiles, out.data(), stride, vnni, slice);
            if (up) {
                grow(other, rows * stride);
                panelProduct(*up, packed, row0, rows, tile0, tiles, other.data(), stride, vnni, slice);
                for (std::size_t r = 0; r < rows; ++r) {
                    geluTanhTimes(out.data() + r * stride, other.data() + r * stride, tiles * tileTokens);
                }
            }
            const std::size_t t0 = tile0 * tileTokens;
            putTransposed(out.data(), stride, rows, std::min(count, t0 + tiles * tileTokens) - std::min(count, t0),
                          c + t0 * m.rows + row0, m.rows);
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
    productsOf(m, nullptr, a, count, c, pool, kernel);
}

bool quantizedGatedGemmSupported(const QuantizedMatrix& gate, const QuantizedMatrix& up) {
    return quantizedGemmSupported(gate) && chosenGemmKernel(gate) == chosenGemmKernel(up) && gate.rows == up.rows &&
           gate.columns == up.columns;
}

void quantizedGatedGemm(const QuantizedMatrix& gate, const QuantizedMatrix& up, const float* a, std::size_t count,
                        float* c, ThreadPool& pool) {
    if (const auto kernel = chosenGemmKernel(gate)) quantizedGatedGemm(gate, up, a, count, c, pool, *kernel);
}

void quantizedGatedGemm(const QuantizedMatrix& gate, const QuantizedMatrix& up, const float* a, std::size_t count,
                        float* c, ThreadPool& pool, GemmKernel kernel) {
    if (count == 0) return;
    if (kernel != GemmKernel::avx2) {
        productsOf(gate, &up, a, count, c, pool, kernel);
        return;
    }
    // The AVX2 kernel's tasks lay out their sums for the product's order of
    // tokens: the two products go whole, then meet.
    thread_local std::vector<float> kept;
    std::vector<float>& upper = kept;
    upper.resize(count * up.rows);
    quantizedGemmAvx2(gate, a, count, c, pool);
    quantizedGemmAvx2(up, a, count, upper.data(), pool);
    pool.parallelFor(
        count, [&](std::size_t begin, std::size_t end) {
            geluTanhTimes(c + begin * gate.rows, upper.data() + begin * up.rows, (end - begin) * gate.rows);
        },
        4);
}

}  // namespace tovira::math
