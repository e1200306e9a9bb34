#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovira::math {

class ThreadPool;

// A weight matrix of 8-bit codes as a model stores them, read where it lies:
// `rows` rows of `columns` signed codes, one scale and one offset for every
// `groupSize` columns of a row,
//   w[r][k] = scale[r][g] · (code[r][k] − offset[r][g]),  g = k / groupSize.
// `blockSums` holds, for every row and every block of blockColumns()
// columns, the sum of its codes (int8BlockSums), which the kernels take
// back out of products with activations held as unsigned bytes.
struct Int8Matrix {
    const std::int8_t* codes = nullptr;
    const float* scales = nullptr;   // [row][group]
    const float* offsets = nullptr;  // [row][group]
    const std::int32_t* blockSums = nullptr;  // [row][block]
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::size_t groupSize = 0;

    std::size_t groups() const { return columns / groupSize; }
    // The activations get one scale for each block of this many columns: a
    // group, or a quarter of a kilobyte of it where groups are longer.
    std::size_t blockColumns() const { return groupSize < 256 ? groupSize : 256; }
    std::size_t blocks() const { return columns / blockColumns(); }
    // Rows [begin, begin + count) as a matrix of their own.
    Int8Matrix rowRange(std::size_t begin, std::size_t count) const;
};

// Whether the kernels take this shape: groups that divide a row, blocks of
// whole groups (or groups of whole blocks), a multiple of four columns to a
// block.
bool int8GemmSupported(const Int8Matrix& matrix);

// The sums `blockSums` points to, for codes of that shape.
std::vector<std::int32_t> int8BlockSums(const std::int8_t* codes, std::size_t rows, std::size_t columns,
                                        std::size_t groupSize);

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
// added to what is there when `accumulate`, else written over it.
struct Int8Output {
    float* c = nullptr;
    std::size_t tokenStride = 0;
    std::size_t rowStride = 1;
    bool accumulate = false;
};

// c(t, r) (+)= Σ_k a(t, k) · w[r][k] in integers: each token's values of a
// block rounded to integers from −63 to 63 on a scale of their own (the
// block's largest magnitude over 63, to nearest), multiplied with the codes
// as they are with exact 32-bit sums, then the scales and offsets applied
// per block in floats. The result is the weights' product with the rounded
// activations, whichever kernel runs: AVX-512 VNNI's byte dot products
// where the processor has them, else AVX2's, else a plain loop. (With 127
// steps a side, AVX2 would need a sign taken off every product to stay
// exact: a quarter of its speed, 53 against 70 G multiply-adds a second on
// one core here.) `pool` may be null; must not be called from inside one
// of its ranges.
enum class Int8Kernel { portable, avx2, avx512Vnni };
Int8Kernel chosenInt8Kernel();
void int8Gemm(const Int8Matrix& matrix, const Int8Activations& a, const Int8Output& out, ThreadPool* pool);
// The same with a chosen kernel, for tests and benchmarks that compare
// them; one this processor lacks (int8KernelAvailable) runs as the plain
// loop.
bool int8KernelAvailable(Int8Kernel kernel);
void int8Gemm(const Int8Matrix& matrix, const Int8Activations& a, const Int8Output& out, ThreadPool* pool,
              Int8Kernel kernel);

}  // namespace tovira::math
