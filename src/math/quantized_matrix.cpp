#include "math/quantized_matrix.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "math/activations.h"
#include "math/cpu_features.h"
#include "math/half.h"
#include "math/thread_pool.h"
#include "math/unaligned.h"

namespace tovira::math {
namespace {

// Rows a thread takes at least, so that small matrices are not split finer
// than the cost of waking a worker, and the last runs of a large one are
// not so short that each is mostly the wait for its first lines.
constexpr std::size_t rowGrain = 64;

void dequantizeRowPortable(const QuantizedMatrix& m, std::size_t row, float* out) {
    const std::uint32_t* words = m.words + row * m.wordsPerRow();
    const std::uint16_t* scales = m.scales + row * m.groupsPerRow();
    const std::uint16_t* biases = m.biases + row * m.groupsPerRow();
    const std::size_t perWord = 32 / std::size_t(m.bits);
    const std::uint32_t mask = (1u << m.bits) - 1;
    for (std::size_t i = 0; i < m.columns; ++i) {
        const std::uint32_t q = (loadU32(words + i / perWord) >> (std::size_t(m.bits) * (i % perWord))) & mask;
        const std::size_t group = i / std::size_t(m.groupSize);
        out[i] = bf16ToFloat(loadU16(scales + group)) * float(q) + bf16ToFloat(loadU16(biases + group));
    }
}

__attribute__((target("avx2,fma"))) void dequantizeRow4Avx2(const QuantizedMatrix& m, std::size_t row, float* out) {
    const std::uint32_t* words = m.words + row * m.wordsPerRow();
    const std::uint16_t* scales = m.scales + row * m.groupsPerRow();
    const std::uint16_t* biases = m.biases + row * m.groupsPerRow();
    const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i nibble = _mm256_set1_epi32(15);
    const std::size_t wordsPerGroup = std::size_t(m.groupSize) / 8;
    for (std::size_t g = 0; g < m.groupsPerRow(); ++g) {
        const __m256 scale = _mm256_set1_ps(bf16ToFloat(loadU16(scales + g)));
        const __m256 bias = _mm256_set1_ps(bf16ToFloat(loadU16(biases + g)));
        for (std::size_t w = 0; w < wordsPerGroup; ++w) {
            const std::size_t k = g * wordsPerGroup + w;
            const __m256i q = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(loadU32(words + k))), shifts), nibble);
            _mm256_storeu_ps(out + 8 * k, _mm256_fmadd_ps(_mm256_cvtepi32_ps(q), scale, bias));
        }
    }
}

bool vectorFriendly(const QuantizedMatrix& m) { return m.bits == 4 && m.groupSize % 64 == 0; }

// The input as the integer kernels read it, prepared once a thread for all
// the matrices of a call that multiply it: per 64-element block, the values on the
// block's own scale (the largest magnitude at 127) as two 8-bit digits
// each, the rounded value and the remainder in steps of 1/256, which the
// nibbles multiply four at a time in integer dot products. Together they
// are within 2^-15 of the block's largest value: one digit alone leaves
// errors that a model's layers grow past what its output can bear.
// Blocks go in pairs, as 64 bytes of a row hold two blocks; per digit, the
// even elements of both blocks, then their odd ones (the order in which
// the low and high nibbles of the row's bytes come); an odd last block is
// paired with zeros. The block's scale is kept over 256, the step of the
// remainders. Per group, the sum of the values as rounded, which the biases
// multiply: the product is then the weights' own with the rounded input.
// The exact sum under the biases would leave each rounding error times its
// nibble (7.5 steps on average) instead of times its weight, which lies
// about zero: four times the error through a model's layers.
struct PreparedInput {
    std::vector<std::int8_t> values;  // pairBytes a pair of blocks
    std::vector<float> blockScales;
    std::vector<float> groupSums;
};

constexpr float int8Largest = 127.0f;
constexpr float remainderSteps = 256.0f;

// A pair of blocks: the rounded digits of the even elements (64 bytes, the
// first block's 32 then the second's), of the odd ones, then the
// remainders' even and odd.
constexpr std::size_t pairBytes = 256;

// Block element i's digits go to `digits[(i % 2) · 64 + i / 2]` and 128
// bytes further.
void prepareBlockPortable(const float* x, std::int8_t* digits, float& scale, float& sum) {
    float largest = 0;
    for (std::size_t i = 0; i < 64; ++i) largest = std::max(largest, std::abs(x[i]));
    const float step = largest > 0 ? largest / int8Largest : 1.0f;
    const float inverse = 1.0f / step;
    long total = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        const float value = x[i] * inverse;
        const long rounded = std::clamp(std::lrint(value), -127L, 127L);
        const long remainder = std::clamp(std::lrint((value - float(rounded)) * remainderSteps), -128L, 127L);
        digits[(i % 2) * 64 + i / 2] = std::int8_t(rounded);
        digits[128 + (i % 2) * 64 + i / 2] = std::int8_t(remainder);
        total += rounded * long(remainderSteps) + remainder;
    }
    scale = step / remainderSteps;
    sum = float(total) * scale;
}

__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v) {
    const __m128 folded = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pairs = _mm_add_ps(folded, _mm_movehl_ps(folded, folded));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

__attribute__((target("avx2,fma"))) inline float horizontalMax(__m256 v) {
    const __m128 folded = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pairs = _mm_max_ps(folded, _mm_movehl_ps(folded, folded));
    return _mm_cvtss_f32(_mm_max_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Four vectors of eight 32-bit integers as 32 bytes, in order.
__attribute__((target("avx2,fma"))) inline __m256i narrow(const __m256i* v) {
    // The packs work within 128-bit lanes: the 4-byte runs come out as
    // v0[0..3], v1[0..3], v2[0..3], v3[0..3], v0[4..7], v1[4..7], …
    const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

__attribute__((target("avx2,fma"))) void prepareBlockAvx2(const float* x, std::int8_t* digits, float& scale, float& sum) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 largest = _mm256_setzero_ps();
    for (int j = 0; j < 8; ++j) largest = _mm256_max_ps(largest, _mm256_andnot_ps(sign, _mm256_loadu_ps(x + 8 * j)));
    const float top = horizontalMax(largest);
    const float step = top > 0 ? top / int8Largest : 1.0f;
    scale = step / remainderSteps;
    const __m256 inverse = _mm256_set1_ps(1.0f / step);
    const __m256 steps = _mm256_set1_ps(remainderSteps);
    __m256i evens[4], odds[4], evenRemainders[4], oddRemainders[4];
    for (int j = 0; j < 4; ++j) {
        // Sixteen values, split into their eight even and eight odd ones.
        const __m256 a = _mm256_loadu_ps(x + 16 * j), b = _mm256_loadu_ps(x + 16 * j + 8);
        const __m256 e = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 o = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 es = _mm256_mul_ps(e, inverse), os = _mm256_mul_ps(o, inverse);
        evens[j] = _mm256_cvtps_epi32(es);
        odds[j] = _mm256_cvtps_epi32(os);
        evenRemainders[j] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sub_ps(es, _mm256_cvtepi32_ps(evens[j])), steps));
        oddRemainders[j] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sub_ps(os, _mm256_cvtepi32_ps(odds[j])), steps));
    }
    // The sum of the values as rounded (with a half-step remainder at 127,
    // as the packs leave it).
    const __m256i top127 = _mm256_set1_epi32(127);
    __m256i total = _mm256_setzero_si256();
    for (int j = 0; j < 4; ++j) {
        total = _mm256_add_epi32(total, _mm256_slli_epi32(_mm256_add_epi32(evens[j], odds[j]), 8));
        total = _mm256_add_epi32(total, _mm256_add_epi32(_mm256_min_epi32(evenRemainders[j], top127),
                                                         _mm256_min_epi32(oddRemainders[j], top127)));
    }
    const __m128i folded = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    const __m128i pairs = _mm_add_epi32(folded, _mm_shuffle_epi32(folded, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = float(_mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1))))) * scale;
    // The packs saturate a remainder of exactly half a step to 127/256.
    auto* target = reinterpret_cast<__m256i*>(digits);
    _mm256_storeu_si256(target, narrow(evens));
    _mm256_storeu_si256(target + 2, narrow(odds));
    _mm256_storeu_si256(target + 4, narrow(evenRemainders));
    _mm256_storeu_si256(target + 6, narrow(oddRemainders));
}

void prepare(PreparedInput& input, const float* x, std::size_t columns, int groupSize, bool avx2) {
    const std::size_t blocks = columns / 64;
    // Every block writes its own bytes; only an odd last block's partner,
    // the second half of each of its pair's four runs, stays zero.
    input.values.resize((blocks + 1) / 2 * pairBytes);
    if (blocks % 2) {
        std::int8_t* pair = input.values.data() + blocks / 2 * pairBytes;
        for (std::size_t run = 0; run < 4; ++run) std::fill_n(pair + run * 64 + 32, 32, std::int8_t(0));
    }
    input.blockScales.resize(blocks);
    input.groupSums.assign(columns / std::size_t(groupSize), 0.0f);
    const std::size_t blocksPerGroup = std::size_t(groupSize) / 64;
    for (std::size_t b = 0; b < blocks; ++b) {
        float sum = 0;
        std::int8_t* digits = input.values.data() + b / 2 * pairBytes + b % 2 * 32;
        if (avx2) {
            prepareBlockAvx2(x + b * 64, digits, input.blockScales[b], sum);
        } else {
            prepareBlockPortable(x + b * 64, digits, input.blockScales[b], sum);
        }
        input.groupSums[b / blocksPerGroup] += sum;
    }
}

// Eight bf16 values as floats.
__attribute__((target("avx2,fma"))) inline __m256 widen(const std::uint16_t* at) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(bits), 16));
}

// For one row: per block, the row's scale of its group times the input's
// scale of the block, into `combined`; returns Σ over groups of bias · the
// input's sum over the group.
__attribute__((target("avx2,fma"))) inline float rowScales(const QuantizedMatrix& m, std::size_t row,
                                                           const PreparedInput& input, float* combined) {
    const std::uint16_t* scales = m.scales + row * m.groupsPerRow();
    const std::uint16_t* biases = m.biases + row * m.groupsPerRow();
    const std::size_t groups = m.groupsPerRow();
    const std::size_t blocksPerGroup = std::size_t(m.groupSize) / 64;
    __m256 biasTotal = _mm256_setzero_ps();
    std::size_t g = 0;
    for (; g + 8 <= groups; g += 8) {
        if (blocksPerGroup == 1) {
            _mm256_storeu_ps(combined + g, _mm256_mul_ps(widen(scales + g), _mm256_loadu_ps(input.blockScales.data() + g)));
        }
        biasTotal = _mm256_fmadd_ps(widen(biases + g), _mm256_loadu_ps(input.groupSums.data() + g), biasTotal);
    }
    float bias = horizontalSum(biasTotal);
    for (; g < groups; ++g) bias += bf16ToFloat(loadU16(biases + g)) * input.groupSums[g];
    const std::size_t done = blocksPerGroup == 1 ? groups - groups % 8 : 0;
    for (std::size_t b = done; b < m.columns / 64; ++b) {
        combined[b] = bf16ToFloat(loadU16(scales + b / blocksPerGroup)) * input.blockScales[b];
    }
    return bias;
}

// Scratch of the thread that runs a kernel, kept from call to call.
std::vector<float>& threadScratch(std::size_t size) {
    thread_local std::vector<float> scratch;
    if (scratch.size() < size) scratch.resize(size);
    return scratch;
}

const std::uint8_t* rowBytes(const QuantizedMatrix& m, std::size_t row) {
    return reinterpret_cast<const std::uint8_t*>(m.words + row * m.wordsPerRow());
}

// How far ahead of its reads a thread asks for its rows' bytes. A pass
// reads its rows side by side, which the hardware's prefetcher takes for as
// many short streams and starts late on each; the rows of a run lie one
// after another, so a pass asks for the bytes of the passes after it, this
// far beyond its own last row, a line for every line it reads.
constexpr std::size_t prefetchAhead = 4096;

// And farther on, into the outer cache only. A core holds only a couple of
// dozen lines in flight towards its first cache, which at the memory's
// latency caps it well below its share of the bandwidth; the outer cache
// keeps more in flight, and the near requests then wait only for it.
constexpr std::size_t prefetchFarAhead = 16384;

const std::uint8_t* passAhead(const QuantizedMatrix& m, std::size_t row, std::size_t rows) {
    return rowBytes(m, row + rows) + prefetchAhead;
}

// The line `offset` bytes into what `passAhead` points at, near and far,
// short of `limit`, the end of the thread's run: the rows after it are
// another thread's, and a line asked for here would be read into this
// core's caches only to be fetched from them by the core that reads it.
inline void prefetchLine(const std::uint8_t* ahead, std::size_t offset, const std::uint8_t* limit) {
    const std::uint8_t* near = ahead + offset;
    const std::uint8_t* far = near + (prefetchFarAhead - prefetchAhead);
    if (near < limit) _mm_prefetch(reinterpret_cast<const char*>(near), _MM_HINT_T0);
    if (far < limit) _mm_prefetch(reinterpret_cast<const char*>(far), _MM_HINT_T2);
}

// The scales and biases of the rows that far on, once a pass.
inline void prefetchScales(const QuantizedMatrix& m, std::size_t row, std::size_t rows) {
    const std::size_t ahead = row + rows + prefetchAhead / (m.columns * std::size_t(m.bits) / 8);
    const auto* scales = reinterpret_cast<const char*>(m.scales + ahead * m.groupsPerRow());
    const auto* biases = reinterpret_cast<const char*>(m.biases + ahead * m.groupsPerRow());
    for (std::size_t at = 0; at < rows * m.groupsPerRow() * sizeof(std::uint16_t); at += 64) {
        _mm_prefetch(scales + at, _MM_HINT_T0);
        _mm_prefetch(biases + at, _MM_HINT_T0);
    }
}

// `R` rows a pass share the input's loads, and their sums are chains of
// their own. Per row and block: the nibbles against both digits in 8-bit
// dot products (two products a 16-bit lane, at most 2 · 15 · 128 each, so
// that the low and high nibbles' sum stays within 16 bits), widened to 32
// bits with the rounded digits' weight of 256 in the same dot product.
template <std::size_t R>
__attribute__((target("avx2,fma"))) void matVecPassAvx2(const QuantizedMatrix& m, const PreparedInput& input, float* y,
                                                        std::size_t row, float* combined, const std::uint8_t* limit) {
    const std::size_t blocks = m.columns / 64;
    const __m256i nibble = _mm256_set1_epi8(15);
    const __m256i ones = _mm256_set1_epi16(1), steps = _mm256_set1_epi16(256);
    float bias[R];
    const std::uint8_t* bytes[R];
    __m256 acc[R];
    for (std::size_t r = 0; r < R; ++r) {
        bias[r] = rowScales(m, row + r, input, combined + r * blocks);
        bytes[r] = rowBytes(m, row + r);
        acc[r] = _mm256_setzero_ps();
    }
    const std::uint8_t* ahead = passAhead(m, row, R);
    prefetchScales(m, row, R);
    for (std::size_t b = 0; b < blocks; ++b) {
        const auto* x = reinterpret_cast<const __m256i*>(input.values.data() + b / 2 * pairBytes + b % 2 * 32);
        const __m256i even = _mm256_loadu_si256(x), odd = _mm256_loadu_si256(x + 2);
        const __m256i evenRemainders = _mm256_loadu_si256(x + 4), oddRemainders = _mm256_loadu_si256(x + 6);
        _Pragma("GCC unroll 4") for (std::size_t r = 0; r < R; ++r) {
            if (b % 2 == 0) prefetchLine(ahead, 64 * (b / 2 * R + r), limit);
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes[r] + 32 * b));
            const __m256i low = _mm256_and_si256(w, nibble), high = _mm256_and_si256(_mm256_srli_epi16(w, 4), nibble);
            const __m256i rounded = _mm256_add_epi16(_mm256_maddubs_epi16(low, even), _mm256_maddubs_epi16(high, odd));
            const __m256i remainders =
                _mm256_add_epi16(_mm256_maddubs_epi16(low, evenRemainders), _mm256_maddubs_epi16(high, oddRemainders));
            const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rounded, steps), _mm256_madd_epi16(remainders, ones));
            acc[r] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(combined[r * blocks + b]), acc[r]);
        }
    }
    for (std::size_t r = 0; r < R; ++r) y[row + r] = horizontalSum(acc[r]) + bias[r];
}

__attribute__((target("avx2,fma"))) void matVecRowsAvx2(const QuantizedMatrix& m, const PreparedInput& input, float* y,
                                                        std::size_t begin, std::size_t end) {
    constexpr std::size_t rowsPerPass = 4;
    float* combined = threadScratch(rowsPerPass * (m.columns / 64)).data();
    const std::uint8_t* limit = rowBytes(m, end);
    std::size_t row = begin;
    for (; row + rowsPerPass <= end; row += rowsPerPass) matVecPassAvx2<rowsPerPass>(m, input, y, row, combined, limit);
    for (; row < end; ++row) matVecPassAvx2<1>(m, input, y, row, combined, limit);
}

// 64 bytes of a row, two blocks (the even elements of both in the low
// nibbles, the odd ones in the high), against the prepared input of the
// two blocks: per 32-bit lane the sum of eight products in steps of the
// remainders, the first block's in the lower eight lanes.
struct PairInput {
    __m512i even, odd, evenRemainders, oddRemainders;
};

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma"))) inline __m512i pairDotVnni(__m512i w,
                                                                                                   const PairInput& x) {
    const __m512i nibble = _mm512_set1_epi8(15);
    const __m512i low = _mm512_and_si512(w, nibble), high = _mm512_and_si512(_mm512_srli_epi16(w, 4), nibble);
    const __m512i rounded = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), low, x.even), high, x.odd);
    return _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_slli_epi32(rounded, 8), low, x.evenRemainders), high,
                               x.oddRemainders);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) inline __m512i pairDotAvx512(__m512i w, const PairInput& x) {
    const __m512i nibble = _mm512_set1_epi8(15), ones = _mm512_set1_epi16(1);
    const __m512i low = _mm512_and_si512(w, nibble), high = _mm512_and_si512(_mm512_srli_epi16(w, 4), nibble);
    const __m512i rounded = _mm512_add_epi16(_mm512_maddubs_epi16(low, x.even), _mm512_maddubs_epi16(high, x.odd));
    const __m512i remainders =
        _mm512_add_epi16(_mm512_maddubs_epi16(low, x.evenRemainders), _mm512_maddubs_epi16(high, x.oddRemainders));
    return _mm512_add_epi32(_mm512_slli_epi32(_mm512_madd_epi16(rounded, ones), 8), _mm512_madd_epi16(remainders, ones));
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) inline PairInput loadPair(const std::int8_t* at) {
    return {_mm512_loadu_si512(at), _mm512_loadu_si512(at + 64), _mm512_loadu_si512(at + 128),
            _mm512_loadu_si512(at + 192)};
}

// The sums of the lanes of four vectors, in order.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) inline __m128 sumsOfFour(const __m512* v) {
    __m256 half[4];
    for (int i = 0; i < 4; ++i) half[i] = _mm256_add_ps(_mm512_castps512_ps256(v[i]), _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v[i]), 1)));
    const __m256 sums = _mm256_hadd_ps(_mm256_hadd_ps(half[0], half[1]), _mm256_hadd_ps(half[2], half[3]));
    return _mm_add_ps(_mm256_castps256_ps128(sums), _mm256_extractf128_ps(sums, 1));
}

// The bf16 values at `at` where `mask` has a bit, as floats (zeros elsewhere).
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) inline __m512 widen16(__mmask16 mask, const std::uint16_t* at) {
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(mask, at)), 16));
}

// rowScales for the AVX-512 kernels, sixteen groups at a time: the combined
// scales into `combined`, and the biases times the input's group sums
// lane by lane, to start the row's sum with (its last reduction adds them
// in with the products). Groups wider than a block take the general path.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) inline __m512 rowScales512(const QuantizedMatrix& m,
                                                                                          std::size_t row,
                                                                                          const PreparedInput& input,
                                                                                          float* combined) {
    if (m.groupSize != 64) return _mm512_zextps128_ps512(_mm_set_ss(rowScales(m, row, input, combined)));
    const std::size_t groups = m.groupsPerRow();
    const std::uint16_t* scales = m.scales + row * groups;
    const std::uint16_t* biases = m.biases + row * groups;
    __m512 bias = _mm512_setzero_ps();
    for (std::size_t g = 0; g < groups; g += 16) {
        const __mmask16 mask = groups - g >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (groups - g)) - 1);
        _mm512_mask_storeu_ps(combined + g, mask,
                              _mm512_mul_ps(widen16(mask, scales + g), _mm512_maskz_loadu_ps(mask, input.blockScales.data() + g)));
        bias = _mm512_fmadd_ps(widen16(mask, biases + g), _mm512_maskz_loadu_ps(mask, input.groupSums.data() + g), bias);
    }
    return bias;
}

// The row loop of both AVX-512 kernels, each compiled for its own target so
// that integer dot products appear only in the one chosen for processors
// that have them. `R` rows a pass share the input's loads, and their sums
// are chains of their own.
#define TOVIRA_MATVEC_ROWS_512(name, targets, pairDot)                                                             \
    template <std::size_t R>                                                                                      \
    __attribute__((target(targets))) void name##Pass(const QuantizedMatrix& m, const PreparedInput& input,         \
                                                     float* y, std::size_t row, float* combined,                  \
                                                     const std::uint8_t* limit) {                                 \
        const std::size_t blocks = m.columns / 64, pairs = blocks / 2;                                            \
        const std::int8_t* x = input.values.data();                                                               \
        const std::uint8_t* bytes[R];                                                                             \
        __m512 acc[R];                                                                                            \
        for (std::size_t r = 0; r < R; ++r) {                                                                     \
            acc[r] = rowScales512(m, row + r, input, combined + r * blocks);                                      \
            bytes[r] = rowBytes(m, row + r);                                                                      \
        }                                                                                                         \
        /* The two blocks' scales, each across its eight lanes. */                                               \
        const __m512i halves = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);                 \
        const std::uint8_t* ahead = passAhead(m, row, R);                                                         \
        prefetchScales(m, row, R);                                                                                \
        for (std::size_t p = 0; p < pairs; ++p) {                                                                 \
            const PairInput in = loadPair(x + p * pairBytes);                                                     \
            _Pragma("GCC unroll 4") for (std::size_t r = 0; r < R; ++r) {                                         \
                prefetchLine(ahead, 64 * (p * R + r), limit);                                                     \
                const __m512i w = _mm512_loadu_si512(bytes[r] + 64 * p);                                          \
                const auto* c = reinterpret_cast<const __m128i*>(combined + r * blocks + 2 * p);                  \
                const __m512 scale =                                                                              \
                    _mm512_permutexvar_ps(halves, _mm512_castps128_ps512(_mm_castsi128_ps(_mm_loadl_epi64(c))));  \
                acc[r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(pairDot(w, in)), scale, acc[r]);               \
            }                                                                                                     \
        }                                                                                                         \
        if (blocks % 2) {                                                                                         \
            /* The last block alone; its pair's second half of the input is zeros. */                            \
            const PairInput in = loadPair(x + pairs * pairBytes);                                                 \
            for (std::size_t r = 0; r < R; ++r) {                                                                 \
                const __m512i w = _mm512_zextsi256_si512(                                                         \
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes[r] + 64 * pairs)));                 \
                const __m512 scale = _mm512_set1_ps(combined[r * blocks + 2 * pairs]);                            \
                acc[r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(pairDot(w, in)), scale, acc[r]);               \
            }                                                                                                     \
        }                                                                                                         \
        if constexpr (R == 4) {                                                                                   \
            _mm_storeu_ps(y + row, sumsOfFour(acc));                                                              \
        } else {                                                                                                  \
            for (std::size_t r = 0; r < R; ++r) y[row + r] = _mm512_reduce_add_ps(acc[r]);                        \
        }                                                                                                         \
    }                                                                                                             \
    __attribute__((target(targets))) void name(const QuantizedMatrix& m, const PreparedInput& input, float* y,    \
                                               std::size_t begin, std::size_t end) {                              \
        constexpr std::size_t rowsPerPass = 4;                                                                    \
        float* combined = threadScratch(rowsPerPass * (m.columns / 64)).data();                                   \
        const std::uint8_t* limit = rowBytes(m, end);                                                             \
        std::size_t row = begin;                                                                                  \
        for (; row + rowsPerPass <= end; row += rowsPerPass)                                                      \
            name##Pass<rowsPerPass>(m, input, y, row, combined, limit);                                           \
        for (; row < end; ++row) name##Pass<1>(m, input, y, row, combined, limit);                                \
    }

TOVIRA_MATVEC_ROWS_512(matVecRowsAvx512, "avx512f,avx512bw,avx512vl,avx2,fma", pairDotAvx512)
TOVIRA_MATVEC_ROWS_512(matVecRowsVnni, "avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma", pairDotVnni)
#undef TOVIRA_MATVEC_ROWS_512

void matVecRowsPortable(const QuantizedMatrix& m, const float* x, float* y, std::size_t begin, std::size_t end) {
    float* row = threadScratch(m.columns).data();
    for (std::size_t r = begin; r < end; ++r) {
        dequantizeRowPortable(m, r, row);
        float total = 0;
        for (std::size_t i = 0; i < m.columns; ++i) total += row[i] * x[i];
        y[r] = total;
    }
}

const CpuFeatures& features() {
    static const CpuFeatures detected = CpuFeatures::detect();
    return detected;
}

}  // namespace

void dequantizeRows(const QuantizedMatrix& matrix, std::size_t begin, std::size_t end, float* out) {
    const bool vector = matrix.bits == 4 && matrix.groupSize % 8 == 0 && features().avx2 && features().fma;
    for (std::size_t row = begin; row < end; ++row) {
        float* target = out + (row - begin) * matrix.columns;
        if (vector) {
            dequantizeRow4Avx2(matrix, row, target);
        } else {
            dequantizeRowPortable(matrix, row, target);
        }
    }
}

void dequantize(const QuantizedMatrix& matrix, float* out, ThreadPool& pool) {
    pool.parallelFor(
        matrix.rows,
        [&](std::size_t begin, std::size_t end) { dequantizeRows(matrix, begin, end, out + begin * matrix.columns); },
        rowGrain);
}

MatVecKernel chosenMatVecKernel(const QuantizedMatrix& matrix) {
    if (!vectorFriendly(matrix) || !features().avx2 || !features().fma) return MatVecKernel::portable;
    if (features().avx512Vnni) return MatVecKernel::avx512Vnni;
    return features().avx512 ? MatVecKernel::avx512 : MatVecKernel::avx2;
}

bool matVecKernelAvailable(MatVecKernel kernel) {
    const bool avx2 = features().avx2 && features().fma;
    switch (kernel) {
    case MatVecKernel::portable: return true;
    case MatVecKernel::avx2: return avx2;
    case MatVecKernel::avx512: return avx2 && features().avx512;
    case MatVecKernel::avx512Vnni: return avx2 && features().avx512 && features().avx512Vnni;
    }
    return false;
}

namespace {

// With `gated`, the products are a feed-forward layer's gate and up, and
// the first's output becomes gelu(gate) · up: a run of rows is taken for
// both, and finished by the thread that multiplied it while its sums are
// still in that core's cache, rather than by the caller after the call,
// alone and from the other cores' caches.
void multiplyAll(std::span<const MatVecProduct> products, ThreadPool& pool, const MatVecKernel* forced, bool gated) {
    struct Task {
        std::size_t product, begin, end;
    };
    // The input by its place in `inputs`, which may still grow (and move)
    // while later products are planned.
    struct Plan {
        MatVecKernel kernel;
        std::size_t input;
    };
    // The call's distinct inputs, which each thread prepares for itself.
    struct Input {
        const float* source;
        std::size_t columns;
        int groupSize;
    };
    // Kept from call to call on the calling thread, so that decoding a token
    // allocates nothing once the first has run.
    thread_local std::vector<Input> inputs;
    thread_local std::vector<Plan> plans;
    thread_local std::vector<Task> tasks;
    inputs.clear();
    plans.clear();
    tasks.clear();
    const bool avx2 = features().avx2 && features().fma;
    for (const auto& product : products) {
        const QuantizedMatrix& m = *product.matrix;
        MatVecKernel kernel = forced ? *forced : chosenMatVecKernel(m);
        if (!vectorFriendly(m) || !avx2) kernel = MatVecKernel::portable;
        std::size_t input = 0;
        if (kernel != MatVecKernel::portable) {
            input = inputs.size();
            for (std::size_t i = 0; i < inputs.size() && input == inputs.size(); ++i) {
                if (inputs[i].source == product.x && inputs[i].columns == m.columns && inputs[i].groupSize == m.groupSize) {
                    input = i;
                }
            }
            if (input == inputs.size()) inputs.push_back({product.x, m.columns, m.groupSize});
        }
        plans.push_back({kernel, input});
    }
    // Threads take short runs of rows as they come free, so that one held
    // up by the rest of the machine does not hold up the call. Towards the
    // end of the call the runs shrink with the work that is left after
    // them, so that the threads finish together rather than one waiting
    // out another's last run.
    std::size_t remaining = 0;
    for (const auto& product : products) remaining += product.matrix->rows * product.matrix->columns;
    const std::size_t shares = pool.threads() * 4;
    // A gated pair's runs are the gate's, each standing for both matrices.
    const std::size_t planned = gated ? 1 : products.size();
    const std::size_t perRow = gated ? 2 : 1;
    for (std::size_t p = 0; p < planned; ++p) {
        const QuantizedMatrix& m = *products[p].matrix;
        const std::size_t longest = m.rows / (pool.threads() * 8);
        // A row's share of the threads' work, so that the long runs of a
        // call's start cost a product, not two divisions each.
        const std::size_t share = shares * std::max<std::size_t>(perRow * m.columns, 1);
        for (std::size_t begin = 0; begin < m.rows;) {
            const std::size_t wanted = remaining >= longest * share ? longest : remaining / share;
            // Whole passes of four rows, so that only a matrix's last run
            // ends in single rows.
            const std::size_t run = std::max(rowGrain, (wanted + 3) / 4 * 4);
            const std::size_t end = std::min(m.rows, begin + run);
            tasks.push_back({p, begin, end});
            remaining -= (end - begin) * perRow * m.columns;
            begin = end;
        }
    }
    // The workers see the caller's lists through these, not their own
    // thread's (empty) ones.
    const std::vector<Plan>& planList = plans;
    const std::vector<Task>& taskList = tasks;
    const std::vector<Input>& inputList = inputs;
    // Each thread prepares the inputs itself, into its own cache, before
    // its first run of the call. Prepared once by the caller, an input was
    // a serial wait for every line that the threads of the call before had
    // read, and then a read from the caller's cache by every thread.
    static std::atomic<std::uint64_t> calls{0};
    const std::uint64_t call = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto preparedInputs = [&]() -> const std::vector<PreparedInput>& {
        thread_local std::vector<PreparedInput> prepared;
        thread_local std::uint64_t preparedFor = 0;
        if (preparedFor != call) {
            if (prepared.size() < inputList.size()) prepared.resize(inputList.size());
            for (std::size_t i = 0; i < inputList.size(); ++i) {
                prepare(prepared[i], inputList[i].source, inputList[i].columns, inputList[i].groupSize, avx2);
            }
            preparedFor = call;
        }
        return prepared;
    };
    const auto rows = [&](std::size_t p, float* y, std::size_t begin, std::size_t end) {
        const QuantizedMatrix& m = *products[p].matrix;
        const Plan& plan = planList[p];
        switch (plan.kernel) {
        case MatVecKernel::avx512Vnni: matVecRowsVnni(m, preparedInputs()[plan.input], y, begin, end); break;
        case MatVecKernel::avx512: matVecRowsAvx512(m, preparedInputs()[plan.input], y, begin, end); break;
        case MatVecKernel::avx2: matVecRowsAvx2(m, preparedInputs()[plan.input], y, begin, end); break;
        case MatVecKernel::portable: matVecRowsPortable(m, products[p].x, y, begin, end); break;
        }
    };
    const auto perform = [&](const Task& task) {
        if (!gated) {
            rows(task.product, products[task.product].y, task.begin, task.end);
            return;
        }
        // The up product's rows in scratch of the thread's own, laid out
        // as the whole output so that the kernels write them where they go.
        thread_local std::vector<float> up;
        if (up.size() < products[1].matrix->rows) up.resize(products[1].matrix->rows);
        float* gate = products[0].y;
        rows(0, gate, task.begin, task.end);
        rows(1, up.data(), task.begin, task.end);
        geluTanhTimes(gate + task.begin, up.data() + task.begin, task.end - task.begin);
    };
    if (taskList.size() == 1) {
        perform(taskList.front());
        return;
    }
    std::atomic<std::size_t> next{0};
    pool.parallelFor(pool.threads(), [&](std::size_t, std::size_t) {
        for (std::size_t t = next.fetch_add(1, std::memory_order_relaxed); t < taskList.size();
             t = next.fetch_add(1, std::memory_order_relaxed)) {
            perform(taskList[t]);
        }
    });
}

}  // namespace

void quantizedMatVec(const QuantizedMatrix& matrix, const float* x, float* y, ThreadPool& pool) {
    const MatVecProduct product{&matrix, x, y};
    multiplyAll(std::span(&product, 1), pool, nullptr, false);
}

void quantizedMatVecs(std::span<const MatVecProduct> products, ThreadPool& pool) {
    multiplyAll(products, pool, nullptr, false);
}

void quantizedMatVec(const QuantizedMatrix& matrix, const float* x, float* y, ThreadPool& pool, MatVecKernel kernel) {
    const MatVecProduct product{&matrix, x, y};
    multiplyAll(std::span(&product, 1), pool, &kernel, false);
}

void quantizedGatedMatVec(const QuantizedMatrix& gate, const QuantizedMatrix& up, const float* x, float* y,
                          ThreadPool& pool) {
    if (gate.rows != up.rows || gate.columns != up.columns) {
        throw std::invalid_argument("a gated product needs a gate and an up matrix of one shape");
    }
    const MatVecProduct products[] = {{&gate, x, y}, {&up, x, nullptr}};
    multiplyAll(products, pool, nullptr, true);
}

}  // namespace tovira::math
