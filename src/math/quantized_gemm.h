#pragma once

#include <cstddef>
#include <optional>

#include "math/quantized_matrix.h"

namespace tovira::math {

class ThreadPool;

// c[count × rows] = a[count × columns] · Wᵀ for a 4-bit matrix W with groups
// of 64, the product of a chunk of prompt tokens and a linear layer, in
// integers: W's nibbles are widened to 16 bits a slice at a time by each
// thread, the activations rounded to 16-bit integers on a scale of their own
// for every 64 values (within 2^-16 of each block's largest value), and
// multiplied with AVX-512's integer dot products; scales and biases applied
// per group in floats, so that the result is the weights' product with the
// rounded activations. Processors with AVX2 alone multiply with its 16-bit
// dot products instead, the same integers in another layout.
//
// Whether this processor and this matrix can take that path; where not,
// callers expand the weights to floats and use gemm.
bool quantizedGemmSupported(const QuantizedMatrix& matrix);

void quantizedGemm(const QuantizedMatrix& matrix, const float* a, std::size_t count, float* c, ThreadPool& pool);

// The same with a chosen kernel, for tests and benchmarks that compare them.
enum class GemmKernel { avx2, avx512, avx512Vnni };
void quantizedGemm(const QuantizedMatrix& matrix, const float* a, std::size_t count, float* c, ThreadPool& pool,
                   GemmKernel kernel);
// The kernel quantizedGemm takes for `matrix` on this processor, if any.
std::optional<GemmKernel> chosenGemmKernel(const QuantizedMatrix& matrix);

// c[count × rows] = gelu_tanh(a · Gᵀ) ⊙ (a · Uᵀ) for two matrices of one
// shape, a feed-forward layer's gate and up projections: the activations
// rounded and packed once, and with the wide kernels each task's rows of
// both products combined before they are put, so that neither product goes
// through memory whole.
bool quantizedGatedGemmSupported(const QuantizedMatrix& gate, const QuantizedMatrix& up);
void quantizedGatedGemm(const QuantizedMatrix& gate, const QuantizedMatrix& up, const float* a, std::size_t count,
                        float* c, ThreadPool& pool);
void quantizedGatedGemm(const QuantizedMatrix& gate, const QuantizedMatrix& up, const float* a, std::size_t count,
                        float* c, ThreadPool& pool, GemmKernel kernel);

}  // namespace tovira::math
