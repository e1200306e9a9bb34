#include "mil/packed_weights.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include <immintrin.h>

#include "math/broadcast_gemm.h"
#include "math/cpu_features.h"
#include "math/gemm.h"
#include "math/half.h"
#include "math/matrix_turn.h"
#include "math/thread_pool.h"

namespace tovira::mil {
namespace {

// Rows a thread expands at a time: 64 rows of 4096 columns are 1 MB of
// scratch, about what stays in a core's cache beside the product.
std::size_t blockRows(std::size_t columns) { return std::clamp<std::size_t>((std::size_t(1) << 18) / std::max<std::size_t>(columns, 1), 16, 256); }

// Hands out blocks of `rows` rows to the pool's threads as they come free;
// each expands into scratch of its own, kept from one product to the next.
template <class Body>
void overRowBlocks(math::ThreadPool* pool, const PackedWeights& w, std::size_t begin, std::size_t count, Body&& body) {
    // About four blocks a thread, so that no thread waits with nothing to
    // do while a few others finish large blocks (a square layer of 1,024
    // rows would be only four blocks of the cache-sized height).
    const std::size_t threads = pool ? pool->threads() : 1;
    const std::size_t shared = std::max<std::size_t>(8, (count / (4 * threads) + 7) / 8 * 8);
    const std::size_t block = std::min(blockRows(w.columns), shared);
    const std::size_t blocks = (count + block - 1) / block;
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t, std::size_t) {
        thread_local std::vector<float> scratch;
        if (scratch.size() < block * w.columns) scratch.resize(block * w.columns);
        for (std::size_t index = next.fetch_add(1); index < blocks; index = next.fetch_add(1)) {
            const std::size_t first = begin + index * block, rows = std::min(begin + count, first + block) - first;
            w.expandRows(first, first + rows, scratch.data());
            body(first - begin, rows, scratch.data());
        }
    };
    if (pool && blocks > 1)
        pool->parallelFor(std::min(pool->threads(), blocks), work);
    else
        work(0, 1);
}

// turnMatrix (math/matrix_turn.h) with the rows of a shared out over the
// pool, eight at a time.
void turnOverPool(math::ThreadPool* pool, const float* a, std::size_t rows, std::size_t columns, std::size_t aStride, float* c,
                  std::size_t cStride) {
    const auto turn = [&](std::size_t from, std::size_t to) {
        const std::size_t r0 = 8 * from, r1 = std::min(rows, 8 * to);
        math::turnMatrix(a + r0 * aStride, r1 - r0, columns, aStride, c + r0, cStride);
    };
    const std::size_t chunks = (rows + 7) / 8;
    if (pool && chunks > 1)
        pool->parallelFor(chunks, turn);
    else
        turn(0, chunks);
}

}  // namespace

namespace {

// Sixteen codes at a time where the processor has AVX-512: the expansion is
// a fair part of a large product's time when done one code at a time. The
// same arithmetic as the plain loop below, so both give the same floats.
__attribute__((target("avx512f"))) void expandAffineRowWide(const std::uint8_t* code, std::size_t columns,
                                                            std::size_t groupSize, const float* scales, const float* offsets,
                                                            bool signedCodes, float* target) {
    for (std::size_t g = 0, from = 0; from < columns; ++g, from += groupSize) {
        const __m512 scale = _mm512_set1_ps(scales[g]), offset = _mm512_set1_ps(offsets[g]);
        for (std::size_t c = from; c < from + groupSize; c += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code + c));
            const __m512i wide = signedCodes ? _mm512_cvtepi8_epi32(bytes) : _mm512_cvtepu8_epi32(bytes);
            _mm512_storeu_ps(target + c, _mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(wide), offset), scale));
        }
    }
}

__attribute__((target("avx512f"))) std::size_t expandPaletteRowWide(const std::uint8_t* code, std::size_t columns,
                                                                    const float* palette, float* target) {
    std::size_t c = 0;
    for (; c + 16 <= columns; c += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code + c));
        _mm512_storeu_ps(target + c, _mm512_i32gather_ps(_mm512_cvtepu8_epi32(bytes), palette, 4));
    }
    return c;
}

__attribute__((target("avx512f"))) std::size_t expandHalfRowWide(const std::uint16_t* half, std::size_t columns, float* target) {
    std::size_t c = 0;
    for (; c + 16 <= columns; c += 16)
        _mm512_storeu_ps(target + c, _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(half + c))));
    return c;
}

// The same eight at a time with AVX2 (and F16C for the halves), the same
// arithmetic again.
__attribute__((target("avx2,fma"))) void expandAffineRowAvx2(const std::uint8_t* code, std::size_t columns,
                                                             std::size_t groupSize, const float* scales,
                                                             const float* offsets, bool signedCodes, float* target) {
    for (std::size_t g = 0, from = 0; from < columns; ++g, from += groupSize) {
        const __m256 scale = _mm256_set1_ps(scales[g]), offset = _mm256_set1_ps(offsets[g]);
        for (std::size_t c = from; c < from + groupSize; c += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(code + c));
            const __m256i wide = signedCodes ? _mm256_cvtepi8_epi32(bytes) : _mm256_cvtepu8_epi32(bytes);
            _mm256_storeu_ps(target + c, _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(wide), offset), scale));
        }
    }
}

__attribute__((target("avx2,fma"))) std::size_t expandPaletteRowAvx2(const std::uint8_t* code, std::size_t columns,
                                                                     const float* palette, float* target) {
    std::size_t c = 0;
    for (; c + 8 <= columns; c += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(code + c));
        _mm256_storeu_ps(target + c, _mm256_i32gather_ps(palette, _mm256_cvtepu8_epi32(bytes), 4));
    }
    return c;
}

__attribute__((target("avx2,fma,f16c"))) std::size_t expandHalfRowAvx2(const std::uint16_t* half, std::size_t columns,
                                                                       float* target) {
    std::size_t c = 0;
    for (; c + 8 <= columns; c += 8)
        _mm256_storeu_ps(target + c, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(half + c))));
    return c;
}

}  // namespace

void PackedWeights::expandRows(std::size_t begin, std::size_t end, float* out) const {
    static const math::CpuFeatures features = math::CpuFeatures::detect();
    const bool wide = features.avx512, avx2 = !wide && features.avx2 && features.fma;
    if (integer) {
        integer->expandRows(begin, end, out);
        return;
    }
    if (halfPanels) {
        halfPanels->expandRows(begin, end, out);
        return;
    }
    for (std::size_t row = begin; row < end; ++row) {
        const std::uint8_t* code = codes.data() + row * columns;
        float* target = out + (row - begin) * columns;
        if (kind == Kind::half) {
            const std::uint16_t* half = halves.data() + row * columns;
            const std::size_t done = wide                        ? expandHalfRowWide(half, columns, target)
                                     : avx2 && features.f16c ? expandHalfRowAvx2(half, columns, target)
                                                             : 0;
            for (std::size_t c = done; c < columns; ++c) target[c] = math::fp16ToFloat(half[c]);
            continue;
        }
        if (kind == Kind::palette) {
            const float* palette = palettes.data() + (row / rowsPerPalette) * entries;
            // Codes index a palette of `entries` floats; a code past it was
            // refused when the constant was decoded.
            const std::size_t done = wide   ? expandPaletteRowWide(code, columns, palette, target)
                                     : avx2 ? expandPaletteRowAvx2(code, columns, palette, target)
                                            : 0;
            for (std::size_t c = done; c < columns; ++c) target[c] = palette[code[c]];
            continue;
        }
        const std::size_t groups = columns / groupSize;
        if (wide && groupSize % 16 == 0) {
            expandAffineRowWide(code, columns, groupSize, scales.data() + row * groups, offsets.data() + row * groups,
                                signedCodes, target);
            continue;
        }
        if (avx2 && groupSize % 8 == 0) {
            expandAffineRowAvx2(code, columns, groupSize, scales.data() + row * groups, offsets.data() + row * groups,
                                signedCodes, target);
            continue;
        }
        for (std::size_t g = 0; g < groups; ++g) {
            const float scale = scales[row * groups + g], offset = offsets[row * groups + g];
            const std::size_t from = g * groupSize;
            if (signedCodes) {
                const auto* signedCode = reinterpret_cast<const std::int8_t*>(code);
                for (std::size_t c = from; c < from + groupSize; ++c) target[c] = scale * (float(signedCode[c]) - offset);
            } else {
                for (std::size_t c = from; c < from + groupSize; ++c) target[c] = scale * (float(code[c]) - offset);
            }
        }
    }
}

Tensor PackedWeights::dense(const Shape& shape) const {
    Tensor tensor = Tensor::floating(shape);
    expandRows(0, rows, tensor.floats.data());
    return tensor;
}

void PackedWeights::prepareProducts() {
    if (kind == Kind::half && !halfPanels) {
        halfPanels.emplace(std::move(halves), rows, columns);
        halves = {};
        return;
    }
    if (kind != Kind::affine || integer) return;
    if (!signedCodes) {
        // Offsets that are not whole would move by a rounding: those codes
        // stay unsigned and multiply as floats.
        for (const float offset : offsets)
            if (offset != std::nearbyint(offset) || std::abs(offset) > 1024) return;
        for (auto& code : codes) code ^= 0x80;
        for (auto& offset : offsets) offset -= 128;
        signedCodes = true;
    }
    if (!math::Int8Weights::supports(columns, groupSize)) return;
    integer.emplace(std::move(codes), scales.data(), offsets.data(), rows, columns, groupSize);
    codes = {};
}

Tensor packedTensor(Shape shape, PackedWeights weights) {
    weights.prepareProducts();
    Tensor tensor;
    tensor.type = DataType::fp32;
    tensor.shape = std::move(shape);
    tensor.packed = std::make_shared<const PackedWeights>(std::move(weights));
    return tensor;
}

const Tensor& denseValue(const Tensor& value, Tensor& scratch) {
    if (!value.packed) return value;
    scratch = value.packed->dense(value.shape);
    return scratch;
}

void multiplyByPackedTransposed(math::ThreadPool* pool, std::size_t m, const float* a, const PackedWeights& w, float* c,
                                const float* bias, bool integers, math::Activation activation) {
    if (const auto codes = w.int8(); integers && codes) {
        math::int8Gemm(*codes, 0, w.rows, {a, m, w.columns, 1}, {c, w.rows, 1, false, bias, activation}, pool);
        return;
    }
    if (w.halfPanels) {
        math::halfGemm(*w.halfPanels, a, m, w.columns, c, w.rows, bias, pool, activation);
        return;
    }
    const float beta = bias ? 1.0f : 0.0f;
    if (bias)
        for (std::size_t i = 0; i < m; ++i) std::copy_n(bias, w.rows, c + i * w.rows);
    if (!math::broadcastGemmAvailable()) {
        overRowBlocks(pool, w, 0, w.rows, [&](std::size_t first, std::size_t rows, const float* block) {
            math::gemmStrided(m, rows, w.columns, a, w.columns, block, w.columns, c + first, w.rows, true, 1.0f, beta);
            for (std::size_t i = 0; i < m; ++i) math::applyActivation(activation, c + i * w.rows + first, rows);
        });
        return;
    }
    // The wide kernel wants the frames along its rows of b: the input is
    // turned once for the whole product, and each block's result back into
    // c's rows.
    FloatData turned(w.columns * m);
    const auto turn = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            for (std::size_t i = 0; i < m; ++i) turned[k * m + i] = a[i * w.columns + k];
    };
    if (pool)
        pool->parallelFor(w.columns, turn);
    else
        turn(0, w.columns);
    overRowBlocks(pool, w, 0, w.rows, [&](std::size_t first, std::size_t rows, const float* block) {
        thread_local std::vector<float> product;
        if (product.size() < rows * m) product.resize(rows * m);
        math::broadcastGemm(rows, m, w.columns, block, w.columns, turned.data(), m, product.data(), m, 0.0f);
        for (std::size_t i = 0; i < m; ++i) {
            float* target = c + i * w.rows + first;
            for (std::size_t r = 0; r < rows; ++r)
                target[r] = beta == 0.0f ? product[r * m + i] : beta * target[r] + product[r * m + i];
            math::applyActivation(activation, target, rows);
        }
    });
}

void multiplyPackedBy(math::ThreadPool* pool, const PackedWeights& w, std::size_t rowBegin, std::size_t rowCount,
                      std::size_t n, const float* b, float* c, bool integers) {
    if (const auto codes = w.int8(); integers && codes) {
        math::int8Gemm(*codes, rowBegin, rowCount, {b, n, 1, n}, {c, 1, n, false}, pool);
        return;
    }
    if (w.halfPanels && rowBegin == 0 && rowCount == w.rows && n < rowCount) {
        // All the rows of 16-bit weights against a window's frames (a
        // conformer's pointwise convolutions): the frames turned into
        // tokens for the half kernel and its tokens' rows turned back, two
        // passes over a few megabytes against a product that, expanded
        // into blocks, kept two thirds of the cores' rate.
        thread_local std::vector<float> keptTokens, keptProduct;
        std::vector<float>& tokens = keptTokens;
        std::vector<float>& product = keptProduct;
        tokens.resize(n * w.columns);
        product.resize(n * w.rows);
        turnOverPool(pool, b, w.columns, n, n, tokens.data(), w.columns);
        math::halfGemm(*w.halfPanels, tokens.data(), n, w.columns, product.data(), w.rows, nullptr, pool);
        turnOverPool(pool, product.data(), n, w.rows, w.rows, c, n);
        return;
    }
    const bool wide = math::broadcastGemmAvailable();
    if (n >= 4 * rowCount && rowCount * w.columns <= (std::size_t(1) << 20)) {
        // Few rows against many columns (a subsampling's pointwise
        // convolution, 256 rows by 12,032 frames): the rows expanded once
        // and the columns shared out, each read once. Shared by rows, every
        // block of eight rows read all of b again, 400 MB a product on
        // eight threads.
        thread_local std::vector<float> kept;
        std::vector<float>& block = kept;
        block.resize(rowCount * w.columns);
        w.expandRows(rowBegin, rowBegin + rowCount, block.data());
        constexpr std::size_t chunk = 48 * 4;
        const std::size_t chunks = (n + chunk - 1) / chunk;
        const auto columns = [&](std::size_t from, std::size_t to) {
            const std::size_t j0 = from * chunk, j1 = std::min(n, to * chunk);
            if (wide)
                math::broadcastGemm(rowCount, j1 - j0, w.columns, block.data(), w.columns, b + j0, n, c + j0, n, 0.0f);
            else
                math::gemmStrided(rowCount, j1 - j0, w.columns, block.data(), w.columns, b + j0, n, c + j0, n, false);
        };
        if (pool)
            pool->parallelFor(chunks, columns);
        else
            columns(0, chunks);
        return;
    }
    overRowBlocks(pool, w, rowBegin, rowCount, [&](std::size_t first, std::size_t rows, const float* block) {
        if (wide)
            math::broadcastGemm(rows, n, w.columns, block, w.columns, b, n, c + first * n, n, 0.0f);
        else
            math::gemmStrided(rows, n, w.columns, block, w.columns, b, n, c + first * n, n, false);
    });
}

}  // namespace tovira::mil
