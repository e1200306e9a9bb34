#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/activations.h"

namespace tovira::math {

class ThreadPool;

// A weight matrix of 8-bit codes laid out once, at a model's load, as the
// integer products read it:
//   w[r][k] = scale[r][g] · (code[r][k] − offset[r][g]),  g = k / groupSize,
// `rows` rows of `columns` signed codes, one scale and one offset for every
// `groupSize` columns of a row.
//
// The rows lie in panels of sixteen. Within a panel, for every four
// columns (a quad), come the sixteen rows' four codes one row after
// another, each held 128 up as an unsigned byte:
//   byte[(p · quads + q) · 64 + 4 · i + j] = code[16p + i][4q + j] + 128,
// so that one 64-byte load gives what sixteen rows multiply with a token's
// four values, and a token's results come out side by side, as a linear
// layer's output holds them. Rows past the last are codes of zero. The
// scales and offsets lie likewise, [panel][group][row of the panel].
class Int8Weights {
public:
    static constexpr std::size_t panelRows = 16;

    // Whether the kernels take this shape: groups that divide a row,
    // blocks of whole groups (or groups of whole blocks), a multiple of
    // four columns to a block.
    static bool supports(std::size_t columns, std::size_t groupSize);

    // From signed codes row by row, as a model stores them (two's
    // complement bytes), laid out in the same memory, and their scales and
    // offsets [row][group]; the shape must be supported. A large program's
    // codes are not copied: a copy of every matrix left the heap holding
    // both, in holes it did not give back.
    Int8Weights(std::vector<std::uint8_t> codes, const float* scales, const float* offsets, std::size_t rows,
                std::size_t columns, std::size_t groupSize);

    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }
    std::size_t groupSize() const { return groupSize_; }
    std::size_t groups() const { return columns_ / groupSize_; }
    std::size_t panels() const { return (rows_ + panelRows - 1) / panelRows; }
    // The activations get one scale for each block of this many columns: a
    // group, or a quarter of a kilobyte of it where groups are longer.
    std::size_t blockColumns() const { return groupSize_ < 256 ? groupSize_ : 256; }
    std::size_t blocks() const { return columns_ / blockColumns(); }

    std::int8_t code(std::size_t row, std::size_t column) const;
    // Rows [begin, end) as floats, one after another: the weights the
    // integers stand for.
    void expandRows(std::size_t begin, std::size_t end, float* out) const;

    // The layout above: a panel's codes, and its scales, offsets and
    // offsets 128 up (what the bytes' shift adds to a product) for a group.
    const std::uint8_t* panelCodes(std::size_t panel) const { return codes_.data() + panel * columns_ * panelRows; }
    const float* panelScales(std::size_t panel, std::size_t group) const { return scales_.data() + (panel * groups() + group) * panelRows; }
    const float* panelShifts(std::size_t panel, std::size_t group) const { return shifts_.data() + (panel * groups() + group) * panelRows; }

private:
    std::size_t rows_, columns_, groupSize_;
    std::vector<std::uint8_t> codes_;
    std::vector<float> scales_, offsets_, shifts_;
};

// Activations: `count` tokens of `columns` values, value k of token t at
// values[t · tokenStride + k · columnStride] (a linear layer's rows of
// tokens, or a convolution's unfolded columns with the tokens side by side).
struct Int8Activations {
    const float* values = nullptr;
    std::size_t count = 0;
    std::size_t tokenStride = 0;
    std::size_t columnStride = 1;
};

// Where the products go: element (t, r) at c[t · tokenStride + r · rowStride],
// added to what is there when `accumulate`, else written over it; with
// `bias`, bias[r] added too (a linear layer's, without a pass of its own),
// and then `activation` applied to the sum (math/activations.h).
struct Int8Output {
    float* c = nullptr;
    std::size_t tokenStride = 0;
    std::size_t rowStride = 1;
    bool accumulate = false;
    const float* bias = nullptr;
    Activation activation = Activation::none;
};

// c(t, r) (+)= Σ_k a(t, k) · w[rowBegin + r][k] for the rows [rowBegin,
// rowBegin + rowCount), in integers: each token's values of a block
// rounded to integers from −63 to 63 on a scale of their own (the block's
// largest magnitude over 63, to nearest, ties to even), multiplied with the
// codes as they are with exact 32-bit sums, then the scales and offsets
// applied per block in floats. The result is the weights' product with the
// rounded activations, whichever kernel runs: AVX-512 VNNI's byte dot
// products where the processor has them, else AVX2's, else a plain loop.
// (63 steps a side keep AVX2's pairs of products, a byte of 0…255 times
// one of ±63, within the 16 bits vpmaddubsw adds them in; with 127 it
// would need a sign taken off every product to stay exact.) `pool` may be
// null; must not be called from inside one of its ranges.
enum class Int8Kernel { portable, avx2, avx512Vnni };
Int8Kernel chosenInt8Kernel();
void int8Gemm(const Int8Weights& w, std::size_t rowBegin, std::size_t rowCount, const Int8Activations& a,
              const Int8Output& out, ThreadPool* pool);
// The same with a chosen kernel, for tests and benchmarks that compare
// them; one this processor lacks (int8KernelAvailable) runs as the plain
// loop.
bool int8KernelAvailable(Int8Kernel kernel);
void int8Gemm(const Int8Weights& w, std::size_t rowBegin, std::size_t rowCount, const Int8Activations& a,
              const Int8Output& out, ThreadPool* pool, Int8Kernel kernel);

}  // namespace tovira::math
