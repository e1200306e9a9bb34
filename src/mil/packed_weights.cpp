#include "mil/packed_weights.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "math/gemm.h"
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
    const std::size_t block = blockRows(w.columns);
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

}  // namespace

void PackedWeights::expandRows(std::size_t begin, std::size_t end, float* out) const {
    for (std::size_t row = begin; row < end; ++row) {
        const std::uint8_t* code = codes.data() + row * columns;
        float* target = out + (row - begin) * columns;
        if (kind == Kind::palette) {
            const float* palette = palettes.data() + (row / rowsPerPalette) * entries;
            for (std::size_t c = 0; c < columns; ++c) target[c] = palette[code[c]];
            continue;
        }
        const std::size_t groups = columns / groupSize;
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

Tensor packedTensor(Shape shape, PackedWeights weights) {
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
                                float beta) {
    overRowBlocks(pool, w, 0, w.rows, [&](std::size_t first, std::size_t rows, const float* block) {
        math::gemmStrided(m, rows, w.columns, a, w.columns, block, w.columns, c + first, w.rows, true, 1.0f, beta);
    });
}

void multiplyPackedBy(math::ThreadPool* pool, const PackedWeights& w, std::size_t rowBegin, std::size_t rowCount,
                      std::size_t n, const float* b, float* c) {
    overRowBlocks(pool, w, rowBegin, rowCount, [&](std::size_t first, std::size_t rows, const float* block) {
        math::gemmStrided(rows, n, w.columns, block, w.columns, b, n, c + first * n, n, false);
    });
}

}  // namespace tovira::mil
