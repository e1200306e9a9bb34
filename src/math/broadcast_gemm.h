#pragma once

#include <cstddef>

namespace tovira::math {

// A single-threaded product for the speech programs' layers, where one
// operand is a block of weights just expanded from bytes and the other is a
// window's frames (a few hundred columns):
//   c[m×n] = a[m×k] · b[k×n] + beta · c
// all row-major with their own row strides. Every element of `a` is
// broadcast against a row of `b`, so neither operand is copied into another
// layout first. It needs AVX-512; where the processor has none
// (`broadcastGemmAvailable()` false), callers use OpenBLAS instead. With
// beta 0, `c` is only written, never read.
bool broadcastGemmAvailable();
void broadcastGemm(std::size_t m, std::size_t n, std::size_t k, const float* a, std::size_t lda, const float* b,
                   std::size_t ldb, float* c, std::size_t ldc, float beta);

}  // namespace tovira::math
