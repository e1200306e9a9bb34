#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/activations.h"

namespace tovira::math {

class ThreadPool;

// A matrix of 16-bit floats (binary16) laid out once, at a model's load, as
// the float products read it: the rows in panels of sixteen, and within a
// panel, for every column, the sixteen rows' values side by side,
//   half[(p · columns + k) · 16 + i] = w[16p + i][k],
// so that one 32-byte load, widened, gives what sixteen rows multiply with
// a token's value, and a token's results come out side by side, as a
// linear layer's output holds them. Rows past the last are zeros.
class HalfWeights {
public:
    static constexpr std::size_t panelRows = 16;

    // From values row by row, as a model stores them, laid out in the same
    // memory (a large program's weights are not copied).
    HalfWeights(std::vector<std::uint16_t> halves, std::size_t rows, std::size_t columns);

    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }
    std::size_t panels() const { return (rows_ + panelRows - 1) / panelRows; }
    const std::uint16_t* panel(std::size_t p) const { return halves_.data() + p * columns_ * panelRows; }
    // Rows [begin, end) as floats, one after another.
    void expandRows(std::size_t begin, std::size_t end, float* out) const;

private:
    std::size_t rows_, columns_;
    std::vector<std::uint16_t> halves_;
};

// c[t · cStride + r] = Σ_k a[t · aStride + k] · w[r][k] (+ bias[r] where
// given, then `activation` applied: math/activations.h) for `count` tokens, in single-precision sums, the weights widened
// as they are read: AVX-512 where the processor has it, else AVX2 with
// F16C, else a plain loop. The sums run in blocks of 256 columns, so they
// differ from a plain loop's by the order of the additions only. `pool`
// may be null; must not be called from inside one of its ranges.
enum class HalfKernel { portable, avx2, avx512 };
bool halfKernelAvailable(HalfKernel kernel);
void halfGemm(const HalfWeights& w, const float* a, std::size_t count, std::size_t aStride, float* c, std::size_t cStride,
              const float* bias, ThreadPool* pool, Activation activation = Activation::none);
// The same with a chosen kernel, for tests and benchmarks; one this
// processor lacks runs as the plain loop.
void halfGemm(const HalfWeights& w, const float* a, std::size_t count, std::size_t aStride, float* c, std::size_t cStride,
              const float* bias, ThreadPool* pool, HalfKernel kernel, Activation activation = Activation::none);

}  // namespace tovira::math
