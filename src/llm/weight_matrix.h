#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "math/quantized_matrix.h"

namespace tovira {

namespace math {
class ThreadPool;
}

// The matrix of a linear layer or an embedding as the model file holds it,
// read in place: affine-quantized, or dense in bf16, fp16 or fp32.
class WeightMatrix {
public:
    enum class DenseType { bf16, fp16, fp32 };

    WeightMatrix() = default;
    explicit WeightMatrix(math::QuantizedMatrix quantized)
        : rows_(quantized.rows), columns_(quantized.columns), quantized_(quantized) {}
    WeightMatrix(const void* data, DenseType type, std::size_t rows, std::size_t columns)
        : rows_(rows), columns_(columns), dense_(data), denseType_(type) {}

    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }
    bool quantized() const { return quantized_.has_value(); }
    const std::optional<math::QuantizedMatrix>& quantizedForm() const { return quantized_; }

    // y[rows] = W · x[columns].
    void multiply(const float* x, float* y, math::ThreadPool& pool) const;
    // Several such products; the quantized ones share one pass over the pool.
    struct Product {
        const WeightMatrix* matrix = nullptr;
        const float* x = nullptr;
        float* y = nullptr;
    };
    static void multiply(std::span<const Product> products, math::ThreadPool& pool);
    // The byte ranges the matrix reads, and the same matrix over copies of
    // them (`copies` in the order of storage()).
    std::vector<std::span<const std::byte>> storage() const;
    WeightMatrix relocated(std::span<const std::byte* const> copies) const;
    // Every row as floats into out[rows × columns].
    void expand(float* out, math::ThreadPool& pool) const;
    // Rows [begin, end) as floats into out[(end - begin) × columns].
    void expandRows(std::size_t begin, std::size_t end, float* out) const;
    // One row as floats into out[columns].
    void row(std::size_t index, float* out) const;

private:
    float denseAt(std::size_t index) const;

    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    std::optional<math::QuantizedMatrix> quantized_;
    const void* dense_ = nullptr;
    DenseType denseType_ = DenseType::fp32;
};

}  // namespace tovira
