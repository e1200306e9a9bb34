/*
 * Multiplies by, expands and reads rows of a matrix that is either quantized or a dense array of
 * one of three element types. Each operation tests for the quantized form first and hands it to
 * the math kernels; otherwise denseAt converts the elements to floats one by one. The matrix only
 * points at its data, which must outlive it. storage and relocated work as a pair to move it onto
 * a copy of that data.
 */
#include "llm/weight_matrix.h"

#include <array>

#include "math/half.h"
#include "math/thread_pool.h"
#include "math/unaligned.h"

namespace tovira {

// The index counts elements, row after row; the cast makes a step 2 bytes for bf16 and fp16 and 4
// for fp32.
float WeightMatrix::denseAt(std::size_t index) const {
    switch (denseType_) {
    case DenseType::bf16: return math::bf16ToFloat(math::loadU16(static_cast<const std::uint16_t*>(dense_) + index));
    case DenseType::fp16: return math::fp16ToFloat(math::loadU16(static_cast<const std::uint16_t*>(dense_) + index));
    case DenseType::fp32: return math::loadF32(static_cast<const float*>(dense_) + index);
    }
    return 0;
}

void WeightMatrix::multiply(const float* x, float* y, math::ThreadPool& pool) const {
    if (quantized_) {
        math::quantizedMatVec(*quantized_, x, y, pool);
        return;
    }
    // Each row writes only its own y[r], so the tasks need no lock. y must not overlap x, which
    // every row reads in full.
    pool.parallelFor(
        rows_,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t r = begin; r < end; ++r) {
                float total = 0;
                for (std::size_t c = 0; c < columns_; ++c) total += denseAt(r * columns_ + c) * x[c];
                y[r] = total;
            }
        },
        32);
}

void WeightMatrix::multiply(std::span<const Product> products, math::ThreadPool& pool) {
    // At most the three products of a layer's attention input.
    std::array<math::MatVecProduct, 8> quantized;
    std::size_t count = 0;
    for (const auto& product : products) {
        // Dense products, and quantized ones after the eighth, run at once, while the collected
        // ones wait for the end. Outputs are thus not written in list order, and no product may
        // read what another writes.
        if (product.matrix->quantized_ && count < quantized.size()) {
            quantized[count++] = {&*product.matrix->quantized_, product.x, product.y};
        } else {
            product.matrix->multiply(product.x, product.y, pool);
        }
    }
    math::quantizedMatVecs(std::span(quantized.data(), count), pool);
}

std::vector<std::span<const std::byte>> WeightMatrix::storage() const {
    if (quantized_) {
        const auto& q = *quantized_;
        // relocated takes its copies in this same order: words, scales, biases.
        return {{reinterpret_cast<const std::byte*>(q.words), q.rows * q.wordsPerRow() * sizeof(std::uint32_t)},
                {reinterpret_cast<const std::byte*>(q.scales), q.rows * q.groupsPerRow() * sizeof(std::uint16_t)},
                {reinterpret_cast<const std::byte*>(q.biases), q.rows * q.groupsPerRow() * sizeof(std::uint16_t)}};
    }
    if (!dense_) return {};
    const std::size_t element = denseType_ == DenseType::fp32 ? 4 : 2;
    return {{static_cast<const std::byte*>(dense_), rows_ * columns_ * element}};
}

// Needs one pointer for each range of storage(): three when quantized, one when dense, none for an
// empty matrix. The caller keeps owning the copies.
WeightMatrix WeightMatrix::relocated(std::span<const std::byte* const> copies) const {
    WeightMatrix moved = *this;
    if (quantized_) {
        moved.quantized_->words = reinterpret_cast<const std::uint32_t*>(copies[0]);
        moved.quantized_->scales = reinterpret_cast<const std::uint16_t*>(copies[1]);
        moved.quantized_->biases = reinterpret_cast<const std::uint16_t*>(copies[2]);
    } else if (dense_) {
        moved.dense_ = copies[0];
    }
    return moved;
}

void WeightMatrix::expand(float* out, math::ThreadPool& pool) const {
    if (quantized_) {
        math::dequantize(*quantized_, out, pool);
        return;
    }
    pool.parallelFor(
        rows_,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin * columns_; i < end * columns_; ++i) out[i] = denseAt(i);
        },
        32);
}

void WeightMatrix::expandRows(std::size_t begin, std::size_t end, float* out) const {
    if (quantized_) {
        math::dequantizeRows(*quantized_, begin, end, out);
        return;
    }
    // The output starts at 0 whatever begin is: with 4 columns and begin 2, element 8 goes to
    // out[0].
    for (std::size_t i = begin * columns_; i < end * columns_; ++i) out[i - begin * columns_] = denseAt(i);
}

void WeightMatrix::row(std::size_t index, float* out) const {
    if (quantized_) {
        math::dequantizeRows(*quantized_, index, index + 1, out);
        return;
    }
    for (std::size_t c = 0; c < columns_; ++c) out[c] = denseAt(index * columns_ + c);
}

}  // namespace tovira
