#pragma once

#include <cstddef>
#include <cstdint>

namespace tovira::math {

class ThreadPool;

// The product of a few rows of floats with a matrix of 16-bit floats
// (binary16) as a model stores them, read where they lie:
//   c[i · rows + r] (+)= Σ_k a[i · columns + k] · w[r · columns + k]
// for i < m, r < rows, added to c when `accumulate`, else written over it.
// It is what a step of a decoding loop multiplies (one frame, one token), so
// its time is reading the weights: each is read once for all of a's rows,
// turned into a float in registers and never written out. Each output is
// summed in the same order whatever m is and however the rows are split
// over the pool, so that the same row of a gives the same floats in a
// product of one row or of several. AVX-512 (16 columns a step) where the
// processor has it, else AVX2 with F16C and FMA (8 columns), else a plain
// loop; the kernels sum in different orders, each within rounding of the
// exact product. `pool` may be null; must not be called from inside one of
// its ranges.
enum class HalfKernel { portable, avx2, avx512 };
HalfKernel chosenHalfKernel();
bool halfKernelAvailable(HalfKernel kernel);

struct HalfMatrix {
    const std::uint16_t* values = nullptr;
    std::size_t rows = 0;
    std::size_t columns = 0;
};

void halfMatrixProduct(const HalfMatrix& w, const float* a, std::size_t m, float* c, bool accumulate, ThreadPool* pool);
// The same with a chosen kernel, for tests and benchmarks that compare them;
// one this processor lacks runs as the plain loop.
void halfMatrixProduct(const HalfMatrix& w, const float* a, std::size_t m, float* c, bool accumulate, ThreadPool* pool,
                       HalfKernel kernel);

}  // namespace tovira::math
