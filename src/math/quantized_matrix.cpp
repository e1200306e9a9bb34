#include "math/quantized_matrix.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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

// The input as the integer kernels read it: per 64-element block, the
// values on the block's own scale (the largest magnitude at 32767) as two
// 16-bit integers each, the rounded value and the remainder in 2^-15 steps
// (together within 2^-31 of the block's largest value: one part alone
// leaves errors that a model's layers grow past what its output can bear);
// each part with the even elements first, then the odd ones (the order in
// which a row's low and high nibbles come). Per group, the sum of the
// values, which the biases multiply.
struct PreparedInput {
    const float* source = nullptr;
    std::size_t columns = 0;
    int groupSize = 0;
    std::vector<std::int16_t> values;  // per block: 64 rounded, 64 remainders
    std::vector<float> blockScales;
    std::vector<float> groupSums;
};

constexpr float fineStep = 1.0f / 32768.0f;

void prepareBlockPortable(const float* x, std::int16_t* out, float& scale, float& sum) {
    float largest = 0;
    sum = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        largest = std::max(largest, std::abs(x[i]));
        sum += x[i];
    }
    scale = largest > 0 ? largest / 32767.0f : 1.0f;
    const float inverse = 1.0f / scale;
    for (std::size_t i = 0; i < 64; ++i) {
        const float value = x[i] * inverse;
        const long coarse = std::clamp(std::lrint(value), -32767L, 32767L);
        const long fine = std::clamp(std::lrint((value - float(coarse)) * 32768.0f), -32767L, 32767L);
        out[(i % 2) * 32 + i / 2] = std::int16_t(coarse);
        out[64 + (i % 2) * 32 + i / 2] = std::int16_t(fine);
    }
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

// Sixteen 32-bit integers as sixteen 16-bit ones, in order.
__attribute__((target("avx2,fma"))) inline __m256i pack(__m256i first, __m256i second) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
}

__attribute__((target("avx2,fma"))) void prepareBlockAvx2(const float* x, std::int16_t* out, float& scale, float& sum) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 largest = _mm256_setzero_ps(), total = _mm256_setzero_ps();
    for (int j = 0; j < 8; ++j) {
        const __m256 v = _mm256_loadu_ps(x + 8 * j);
        largest = _mm256_max_ps(largest, _mm256_andnot_ps(sign, v));
        total = _mm256_add_ps(total, v);
    }
    const float top = horizontalMax(largest);
    sum = horizontalSum(total);
    scale = top > 0 ? top / 32767.0f : 1.0f;
    const __m256 inverse = _mm256_set1_ps(1.0f / scale);
    const __m256 step = _mm256_set1_ps(32768.0f);
    __m256i even[4], odd[4], evenFine[4], oddFine[4];
    for (int j = 0; j < 4; ++j) {
        // Sixteen values, split into their eight even and eight odd ones.
        const __m256 a = _mm256_loadu_ps(x + 16 * j), b = _mm256_loadu_ps(x + 16 * j + 8);
        const __m256 e = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 o = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 es = _mm256_mul_ps(e, inverse), os = _mm256_mul_ps(o, inverse);
        even[j] = _mm256_cvtps_epi32(es);
        odd[j] = _mm256_cvtps_epi32(os);
        evenFine[j] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sub_ps(es, _mm256_cvtepi32_ps(even[j])), step));
        oddFine[j] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sub_ps(os, _mm256_cvtepi32_ps(odd[j])), step));
    }
    auto* target = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(target + 0, pack(even[0], even[1]));
    _mm256_storeu_si256(target + 1, pack(even[2], even[3]));
    _mm256_storeu_si256(target + 2, pack(odd[0], odd[1]));
    _mm256_storeu_si256(target + 3, pack(odd[2], odd[3]));
    _mm256_storeu_si256(target + 4, pack(evenFine[0], evenFine[1]));
    _mm256_storeu_si256(target + 5, pack(evenFine[2], evenFine[3]));
    _mm256_storeu_si256(target + 6, pack(oddFine[0], oddFine[1]));
    _mm256_storeu_si256(target + 7, pack(oddFine[2], oddFine[3]));
}

void prepare(PreparedInput& input, const float* x, std::size_t columns, int groupSize, bool avx2) {
    const std::size_t blocks = columns / 64;
    input.source = x;
    input.columns = columns;
    input.groupSize = groupSize;
    input.values.resize(blocks * 128);
    input.blockScales.resize(blocks);
    input.groupSums.assign(columns / std::size_t(groupSize), 0.0f);
    const std::size_t blocksPerGroup = std::size_t(groupSize) / 64;
    for (std::size_t b = 0; b < blocks; ++b) {
        float sum = 0;
        if (avx2) {
            prepareBlockAvx2(x + b * 64, input.values.data() + b * 128, input.blockScales[b], sum);
        } else {
            prepareBlockPortable(x + b * 64, input.values.data() + b * 128, input.blockScales[b], sum);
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

__attribute__((target("avx2,fma"))) void matVecRowsAvx2(const QuantizedMatrix& m, const PreparedInput& input, float* y,
                                                        std::size_t begin, std::size_t end) {
    const std::size_t blocks = m.columns / 64;
    float* combined = threadScratch(blocks).data();
    const __m256i nibble = _mm256_set1_epi16(15);
    for (std::size_t row = begin; row < end; ++row) {
        const float bias = rowScales(m, row, input, combined);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(m.words + row * m.wordsPerRow());
        __m256 acc = _mm256_setzero_ps();
        for (std::size_t b = 0; b < blocks; ++b) {
            const auto* x = reinterpret_cast<const __m256i*>(input.values.data() + b * 128);
            const __m128i* raw = reinterpret_cast<const __m128i*>(bytes + 32 * b);
            const __m256i low = _mm256_cvtepu8_epi16(_mm_loadu_si128(raw));
            const __m256i high = _mm256_cvtepu8_epi16(_mm_loadu_si128(raw + 1));
            // The even elements of the first and second half, then the odd.
            const __m256i q[4] = {_mm256_and_si256(low, nibble), _mm256_and_si256(high, nibble),
                                  _mm256_srli_epi16(low, 4), _mm256_srli_epi16(high, 4)};
            __m256i coarse = _mm256_madd_epi16(q[0], _mm256_loadu_si256(x));
            __m256i fine = _mm256_madd_epi16(q[0], _mm256_loadu_si256(x + 4));
            for (int j = 1; j < 4; ++j) {
                coarse = _mm256_add_epi32(coarse, _mm256_madd_epi16(q[j], _mm256_loadu_si256(x + j)));
                fine = _mm256_add_epi32(fine, _mm256_madd_epi16(q[j], _mm256_loadu_si256(x + 4 + j)));
            }
            const __m256 sum = _mm256_fmadd_ps(_mm256_cvtepi32_ps(fine), _mm256_set1_ps(fineStep), _mm256_cvtepi32_ps(coarse));
            acc = _mm256_fmadd_ps(sum, _mm256_set1_ps(combined[b]), acc);
        }
        y[row] = horizontalSum(acc) + bias;
    }
}

// One 64-element block: 32 bytes, two elements each, the even one in the
// low nibble, against the block's prepared input; the rounded part's sum
// and the remainders'.
struct BlockSums512 {
    __m512i coarse, fine;
};

__attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"))) inline BlockSums512 blockSumAvx512(
    const std::uint8_t* bytes, const std::int16_t* x) {
    const __m512i w = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)));
    const __m512i nibble = _mm512_set1_epi16(15);
    const __m512i even = _mm512_and_si512(w, nibble), odd = _mm512_srli_epi16(w, 4);
    return {_mm512_add_epi32(_mm512_madd_epi16(even, _mm512_loadu_si512(x)), _mm512_madd_epi16(odd, _mm512_loadu_si512(x + 32))),
            _mm512_add_epi32(_mm512_madd_epi16(even, _mm512_loadu_si512(x + 64)),
                             _mm512_madd_epi16(odd, _mm512_loadu_si512(x + 96)))};
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma"))) inline BlockSums512 blockSumVnni(
    const std::uint8_t* bytes, const std::int16_t* x) {
    const __m512i w = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)));
    const __m512i nibble = _mm512_set1_epi16(15);
    const __m512i even = _mm512_and_si512(w, nibble), odd = _mm512_srli_epi16(w, 4);
    const __m512i coarse = _mm512_dpwssd_epi32(_mm512_setzero_si512(), even, _mm512_loadu_si512(x));
    const __m512i fine = _mm512_dpwssd_epi32(_mm512_setzero_si512(), even, _mm512_loadu_si512(x + 64));
    return {_mm512_dpwssd_epi32(coarse, odd, _mm512_loadu_si512(x + 32)),
            _mm512_dpwssd_epi32(fine, odd, _mm512_loadu_si512(x + 96))};
}

// The row loop of both AVX-512 kernels, each compiled for its own target so
// that integer dot products appear only in the one chosen for processors
// that have them.
#define TOVIRA_MATVEC_ROWS_512(name, targets, blockSum)                                                             \
    __attribute__((target(targets))) void name(const QuantizedMatrix& m, const PreparedInput& input, float* y,    \
                                               std::size_t begin, std::size_t end) {                              \
        const std::size_t blocks = m.columns / 64;                                                                \
        float* combined = threadScratch(2 * blocks).data();                                                       \
        const __m512 step = _mm512_set1_ps(fineStep);                                                             \
        /* Two rows at a time: they share the input's loads, and their sums are chains of their own. */           \
        std::size_t row = begin;                                                                                  \
        for (; row + 2 <= end; row += 2) {                                                                        \
            const float bias0 = rowScales(m, row, input, combined);                                               \
            const float bias1 = rowScales(m, row + 1, input, combined + blocks);                                  \
            const auto* bytes0 = reinterpret_cast<const std::uint8_t*>(m.words + row * m.wordsPerRow());          \
            const auto* bytes1 = bytes0 + 4 * m.wordsPerRow();                                                    \
            __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();                                        \
            for (std::size_t b = 0; b < blocks; ++b) {                                                            \
                const std::int16_t* x = input.values.data() + b * 128;                                            \
                const BlockSums512 s0 = blockSum(bytes0 + 32 * b, x);                                             \
                const BlockSums512 s1 = blockSum(bytes1 + 32 * b, x);                                             \
                const __m512 sum0 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(s0.fine), step, _mm512_cvtepi32_ps(s0.coarse)); \
                const __m512 sum1 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(s1.fine), step, _mm512_cvtepi32_ps(s1.coarse)); \
                acc0 = _mm512_fmadd_ps(sum0, _mm512_set1_ps(combined[b]), acc0);                                  \
                acc1 = _mm512_fmadd_ps(sum1, _mm512_set1_ps(combined[blocks + b]), acc1);                         \
            }                                                                                                     \
            y[row] = _mm512_reduce_add_ps(acc0) + bias0;                                                          \
            y[row + 1] = _mm512_reduce_add_ps(acc1) + bias1;                                                      \
        }                                                                                                         \
        for (; row < end; ++row) {                                                                                \
            const float bias = rowScales(m, row, input, combined);                                                \
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(m.words + row * m.wordsPerRow());           \
            __m512 acc = _mm512_setzero_ps();                                                                     \
            for (std::size_t b = 0; b < blocks; ++b) {                                                            \
                const BlockSums512 sums = blockSum(bytes + 32 * b, input.values.data() + b * 128);                \
                const __m512 sum = _mm512_fmadd_ps(_mm512_cvtepi32_ps(sums.fine), step, _mm512_cvtepi32_ps(sums.coarse)); \
                acc = _mm512_fmadd_ps(sum, _mm512_set1_ps(combined[b]), acc);                                     \
            }                                                                                                     \
            y[row] = _mm512_reduce_add_ps(acc) + bias;                                                            \
        }                                                                                                         \
    }

TOVIRA_MATVEC_ROWS_512(matVecRowsAvx512, "avx512f,avx512bw,avx512vl,avx2,fma", blockSumAvx512)
TOVIRA_MATVEC_ROWS_512(matVecRowsVnni, "avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma", blockSumVnni)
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

namespace {

void multiplyAll(std::span<const MatVecProduct> products, ThreadPool& pool, const MatVecKernel* forced) {
    struct Task {
        std::size_t product, begin, end;
    };
    struct Plan {
        MatVecKernel kernel;
        const PreparedInput* input;
    };
    // Kept from call to call on the calling thread, so that decoding a token
    // allocates nothing once the first has run.
    thread_local std::vector<PreparedInput> inputs;
    thread_local std::vector<Plan> plans;
    thread_local std::vector<Task> tasks;
    std::size_t prepared = 0;
    plans.clear();
    tasks.clear();
    const bool avx2 = features().avx2 && features().fma;
    for (const auto& product : products) {
        const QuantizedMatrix& m = *product.matrix;
        MatVecKernel kernel = forced ? *forced : chosenMatVecKernel(m);
        if (!vectorFriendly(m) || !avx2) kernel = MatVecKernel::portable;
        const PreparedInput* input = nullptr;
        if (kernel != MatVecKernel::portable) {
            for (std::size_t i = 0; i < prepared && !input; ++i) {
                if (inputs[i].source == product.x && inputs[i].columns == m.columns && inputs[i].groupSize == m.groupSize) {
                    input = &inputs[i];
                }
            }
            if (!input) {
                if (inputs.size() == prepared) inputs.emplace_back();
                prepare(inputs[prepared], product.x, m.columns, m.groupSize, avx2);
                input = &inputs[prepared++];
            }
        }
        plans.push_back({kernel, input});
        // Threads take small runs of rows as they come free, so that one held
        // up by the rest of the machine does not hold up the product.
        const std::size_t run = std::max<std::size_t>(rowGrain, m.rows / (pool.threads() * 8));
        for (std::size_t begin = 0; begin < m.rows; begin += run) {
            tasks.push_back({std::size_t(&product - products.data()), begin, std::min(m.rows, begin + run)});
        }
    }
    // The workers see the caller's lists through these, not their own
    // thread's (empty) ones.
    const std::vector<Plan>& planList = plans;
    const std::vector<Task>& taskList = tasks;
    const auto perform = [&](const Task& task) {
        const MatVecProduct& product = products[task.product];
        const QuantizedMatrix& m = *product.matrix;
        const Plan& plan = planList[task.product];
        switch (plan.kernel) {
        case MatVecKernel::avx512Vnni: matVecRowsVnni(m, *plan.input, product.y, task.begin, task.end); break;
        case MatVecKernel::avx512: matVecRowsAvx512(m, *plan.input, product.y, task.begin, task.end); break;
        case MatVecKernel::avx2: matVecRowsAvx2(m, *plan.input, product.y, task.begin, task.end); break;
        case MatVecKernel::portable: matVecRowsPortable(m, product.x, product.y, task.begin, task.end); break;
        }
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
    multiplyAll(std::span(&product, 1), pool, nullptr);
}

void quantizedMatVecs(std::span<const MatVecProduct> products, ThreadPool& pool) { multiplyAll(products, pool, nullptr); }

void quantizedMatVec(const QuantizedMatrix& matrix, const float* x, float* y, ThreadPool& pool, MatVecKernel kernel) {
    const MatVecProduct product{&matrix, x, y};
    multiplyAll(std::span(&product, 1), pool, &kernel);
}

}  // namespace tovira::math
