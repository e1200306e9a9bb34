#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "math/half_gemm.h"
#include "math/int8_gemm.h"
#include "mil/tensor.h"

namespace tovira::math {
class ThreadPool;
}

namespace tovira::mil {

// A constant kept as it was stored: a matrix of `rows` (the first
// dimension) by `columns` (the others), each element either a byte code,
//   affine:  scale · (code − offset), one scale and offset a group of
//            `groupSize` columns of a row, or
//   palette: an entry of the palette of its row's block of
//            `rowsPerPalette` rows,
// or a 16-bit float (half, in `halves`).
// The large products expand a few rows at a time into scratch of their own
// instead of holding the matrix in 32-bit floats: a quarter of the memory
// (half of it for 16-bit floats).
struct PackedWeights {
    enum class Kind { affine, palette, half };
    Kind kind = Kind::affine;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<std::uint8_t> codes;
    // Codes are read as int8 when signed, else as uint8.
    bool signedCodes = true;
    std::size_t groupSize = 0;
    std::vector<float> scales, offsets;
    std::size_t entries = 0;
    std::size_t rowsPerPalette = 0;
    std::vector<float> palettes;
    std::vector<std::uint16_t> halves;
    // Affine codes the integer products take (signed, in blocks they can
    // cut) in the layout they read, which then holds them instead of
    // `codes`: a large program's weights are not kept twice.
    std::optional<math::Int8Weights> integer;
    // 16-bit floats likewise in the layout the float products read, which
    // then holds them instead of `halves`.
    std::optional<math::HalfWeights> halfPanels;

    // Rows [begin, end) as floats, one after another.
    void expandRows(std::size_t begin, std::size_t end, float* out) const;
    // The whole constant as an ordinary tensor of `shape`.
    Tensor dense(const Shape& shape) const;
    // The codes as the integer products read them, where they can; else
    // null.
    const math::Int8Weights* int8() const { return integer ? &*integer : nullptr; }
    // Lays the weights out for the products: affine codes in their integer
    // form (unsigned codes with whole offsets become signed ones 128 down,
    // offsets with them, the same weights), 16-bit floats in panels.
    void prepareProducts();
};

// A tensor holding packed weights of `shape` (no float data of its own).
Tensor packedTensor(Shape shape, PackedWeights weights);

// The value of `value` with float data: itself, or its packed weights
// expanded (into `scratch`, which then holds it).
const Tensor& denseValue(const Tensor& value, Tensor& scratch);

// c[m×rows] = a[m×columns] · Wᵀ (+ bias, one a row of W, where given: a
// linear layer), and c[rows×n] = W · b[columns×n] (a convolution over
// unfolded columns); the linear layer's results then through `activation`.
// With `integers`, affine codes that have an integer
// form multiply as they are (math/int8_gemm.h); everything else is split
// over the pool by blocks of W's rows, each expanded into a thread's own
// scratch just before its product. `pool` may be null.
void multiplyByPackedTransposed(math::ThreadPool* pool, std::size_t m, const float* a, const PackedWeights& w, float* c,
                                const float* bias, bool integers, math::Activation activation = math::Activation::none);
void multiplyPackedBy(math::ThreadPool* pool, const PackedWeights& w, std::size_t rowBegin, std::size_t rowCount,
                      std::size_t n, const float* b, float* c, bool integers);

}  // namespace tovira::mil
