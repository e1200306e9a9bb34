#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovira::math {

class ThreadPool;

// A weight matrix in the affine quantized form of MLX files, read where it
// lies (a mapped file): `rows` rows of `columns` values, each row packed
// into 32-bit little-endian words, element 32/bits·k + j of a row in bits
// bits·j … of word k (lowest first), with one bf16 scale and bias for every
// `groupSize` elements: w = scale · q + bias.
struct QuantizedMatrix {
    const std::uint32_t* words = nullptr;
    const std::uint16_t* scales = nullptr;
    const std::uint16_t* biases = nullptr;
    std::size_t rows = 0;
    std::size_t columns = 0;
    int bits = 4;
    int groupSize = 64;

    std::size_t wordsPerRow() const { return columns * std::size_t(bits) / 32; }
    std::size_t groupsPerRow() const { return columns / std::size_t(groupSize); }
};

// The matrix's rows [begin, end) as floats, one row after another.
void dequantizeRows(const QuantizedMatrix& matrix, std::size_t begin, std::size_t end, float* out);

// The whole matrix expanded into `out` (rows × columns), split over the pool.
void dequantize(const QuantizedMatrix& matrix, float* out, ThreadPool& pool);

// y = W · x, split over the pool by rows. 4-bit matrices with groups of a
// multiple of 64 go through vector kernels (AVX-512 with its integer dot
// products where the processor has them, else AVX2); others, and processors
// without AVX2, through a plain loop. The vector kernels multiply the
// nibbles as integers with the input as two 8-bit digits per value, one
// scale for every 64 values (within 2^-15 of each block's largest value);
// the result is the weights' product with that rounded input.
void quantizedMatVec(const QuantizedMatrix& matrix, const float* x, float* y, ThreadPool& pool);

// Several products y = W · x at once, their rows shared out over the pool in
// one call, so that the products of one step (a layer's query, key and
// value) wait for the pool once, and inputs they share are prepared once.
struct MatVecProduct {
    const QuantizedMatrix* matrix = nullptr;
    const float* x = nullptr;
    float* y = nullptr;
};
void quantizedMatVecs(std::span<const MatVecProduct> products, ThreadPool& pool);

// y = gelu(G · x) ⊙ (U · x), the tanh form of gelu, for the two products
// of a feed-forward layer that share an input and a shape (else
// std::invalid_argument): the same values as the two products followed by
// geluTanhTimes, with each run of rows finished where it was multiplied.
void quantizedGatedMatVec(const QuantizedMatrix& gate, const QuantizedMatrix& up, const float* x, float* y,
                          ThreadPool& pool);

// The same with a chosen kernel, for tests and benchmarks that compare them.
enum class MatVecKernel { portable, avx2, avx512, avx512Vnni };
void quantizedMatVec(const QuantizedMatrix& matrix, const float* x, float* y, ThreadPool& pool, MatVecKernel kernel);
// The kernel quantizedMatVec takes for `matrix` on this processor.
MatVecKernel chosenMatVecKernel(const QuantizedMatrix& matrix);
// Whether this processor runs `kernel`'s instructions.
bool matVecKernelAvailable(MatVecKernel kernel);

}  // namespace tovira::math
