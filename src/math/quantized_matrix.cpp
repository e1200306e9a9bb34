#include "math/quantized_matrix.h"

#include <immintrin.h>

#include <vector>

#include "math/cpu_features.h"
#include "math/half.h"
#include "math/thread_pool.h"
#include "math/unaligned.h"

namespace tovira::math {
namespace {

// Rows a thread takes at least, so that small matrices are not split finer
// than the cost of waking a worker.
constexpr std::size_t rowGrain = 32;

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

// The input as the vector kernels read it: for every pair of 64-element
// blocks and every shift j, 16 floats: element 8k + j of the first block in
// lane k, of the second in lane 8 + k. A word vector shifted right by 4j then
// holds, lane by lane, the nibbles these floats multiply.
std::vector<float> interleaved(const float* x, std::size_t columns) {
    const std::size_t blocks = columns / 64;
    std::vector<float> out(((blocks + 1) / 2) * 128, 0.0f);
    for (std::size_t b = 0; b < blocks; ++b) {
        float* pair = out.data() + (b / 2) * 128 + (b % 2) * 8;
        for (std::size_t j = 0; j < 8; ++j) {
            for (std::size_t k = 0; k < 8; ++k) pair[j * 16 + k] = x[b * 64 + 8 * k + j];
        }
    }
    return out;
}

std::vector<float> groupSums(const QuantizedMatrix& m, const float* x) {
    std::vector<float> sums(m.groupsPerRow(), 0.0f);
    for (std::size_t i = 0; i < m.columns; ++i) sums[i / std::size_t(m.groupSize)] += x[i];
    return sums;
}

float biasTerm(const QuantizedMatrix& m, std::size_t row, const float* sums) {
    const std::uint16_t* biases = m.biases + row * m.groupsPerRow();
    float total = 0;
    for (std::size_t g = 0; g < m.groupsPerRow(); ++g) total += bf16ToFloat(loadU16(biases + g)) * sums[g];
    return total;
}

__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v) {
    const __m128 folded = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pairs = _mm_add_ps(folded, _mm_movehl_ps(folded, folded));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Σ over one 64-element block of q · x, in eight lanes.
__attribute__((target("avx2,fma"))) inline __m256 blockDot(const std::uint32_t* words, const float* x) {
    const __m256i nibble = _mm256_set1_epi32(15);
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(w, nibble)), _mm256_loadu_ps(x));
    for (int j = 1; j < 8; ++j) {
        w = _mm256_srli_epi32(w, 4);
        t = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_and_si256(w, nibble)), _mm256_loadu_ps(x + 16 * j), t);
    }
    return t;
}

__attribute__((target("avx2,fma"))) void matVecRowsAvx2(const QuantizedMatrix& m, const float* xp, const float* sums,
                                                        float* y, std::size_t begin, std::size_t end) {
    const std::size_t blocks = m.columns / 64;
    const std::size_t blocksPerGroup = std::size_t(m.groupSize) / 64;
    for (std::size_t row = begin; row < end; ++row) {
        const std::uint32_t* words = m.words + row * m.wordsPerRow();
        const std::uint16_t* scales = m.scales + row * m.groupsPerRow();
        __m256 acc = _mm256_setzero_ps();
        for (std::size_t b = 0; b < blocks; ++b) {
            const __m256 t = blockDot(words + 8 * b, xp + (b / 2) * 128 + (b % 2) * 8);
            acc = _mm256_fmadd_ps(t, _mm256_set1_ps(bf16ToFloat(loadU16(scales + b / blocksPerGroup))), acc);
        }
        y[row] = horizontalSum(acc) + biasTerm(m, row, sums);
    }
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) void matVecRowsAvx512(
    const QuantizedMatrix& m, const float* xp, const float* sums, float* y, std::size_t begin, std::size_t end) {
    const std::size_t blocks = m.columns / 64;
    const std::size_t blocksPerGroup = std::size_t(m.groupSize) / 64;
    const __m512i nibble = _mm512_set1_epi32(15);
    for (std::size_t row = begin; row < end; ++row) {
        const std::uint32_t* words = m.words + row * m.wordsPerRow();
        const std::uint16_t* scales = m.scales + row * m.groupsPerRow();
        __m512 acc = _mm512_setzero_ps();
        std::size_t b = 0;
        for (; b + 1 < blocks; b += 2) {
            const float* x = xp + (b / 2) * 128;
            __m512i w = _mm512_loadu_si512(words + 8 * b);
            __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(w, nibble)), _mm512_loadu_ps(x));
            for (int j = 1; j < 8; ++j) {
                w = _mm512_srli_epi32(w, 4);
                t = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_and_si512(w, nibble)), _mm512_loadu_ps(x + 16 * j), t);
            }
            const __m256 low = _mm256_set1_ps(bf16ToFloat(loadU16(scales + b / blocksPerGroup)));
            const __m256 high = _mm256_set1_ps(bf16ToFloat(loadU16(scales + (b + 1) / blocksPerGroup)));
            const __m512 scale = _mm512_castsi512_ps(_mm512_inserti64x4(
                _mm512_castsi256_si512(_mm256_castps_si256(low)), _mm256_castps_si256(high), 1));
            acc = _mm512_fmadd_ps(t, scale, acc);
        }
        float total = _mm512_reduce_add_ps(acc);
        if (b < blocks) {
            const __m256 t = blockDot(words + 8 * b, xp + (b / 2) * 128);
            total += horizontalSum(t) * bf16ToFloat(loadU16(scales + b / blocksPerGroup));
        }
        y[row] = total + biasTerm(m, row, sums);
    }
}

void matVecRowsPortable(const QuantizedMatrix& m, const float* x, float* y, std::size_t begin, std::size_t end) {
    std::vector<float> row(m.columns);
    for (std::size_t r = begin; r < end; ++r) {
        dequantizeRowPortable(m, r, row.data());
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
    return features().avx512 ? MatVecKernel::avx512 : MatVecKernel::avx2;
}

void quantizedMatVec(const QuantizedMatrix& matrix, const float* x, float* y, ThreadPool& pool) {
    quantizedMatVec(matrix, x, y, pool, chosenMatVecKernel(matrix));
}

void quantizedMatVec(const QuantizedMatrix& matrix, const float* x, float* y, ThreadPool& pool, MatVecKernel kernel) {
    if (kernel != MatVecKernel::portable && !vectorFriendly(matrix)) kernel = MatVecKernel::portable;
    if (kernel == MatVecKernel::portable) {
        pool.parallelFor(
            matrix.rows, [&](std::size_t begin, std::size_t end) { matVecRowsPortable(matrix, x, y, begin, end); },
            rowGrain);
        return;
    }
    const std::vector<float> xp = interleaved(x, matrix.columns);
    const std::vector<float> sums = groupSums(matrix, x);
    pool.parallelFor(
        matrix.rows,
        [&](std::size_t begin, std::size_t end) {
            if (kernel == MatVecKernel::avx512) {
                matVecRowsAvx512(matrix, xp.data(), sums.data(), y, begin, end);
            } else {
                matVecRowsAvx2(matrix, xp.data(), sums.data(), y, begin, end);
            }
        },
        rowGrain);
}

}  // namespace tovira::math
