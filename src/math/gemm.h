#pragma once

#include <cstddef>

namespace tovira::math {

// Row-major single-precision matrix products for the large cases (a chunk of
// prompt tokens against a layer's expanded weights), through OpenBLAS.
//   c[m×n] = alpha · a[m×k] · op(b) + beta · c
// where op(b) is b[k×n], or with `bTransposed` b[n×k] read as its transpose
// (the layout of a linear layer's weight matrix).
void gemm(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c,
          bool bTransposed, float alpha = 1.0f, float beta = 0.0f);

// OpenBLAS keeps threads of its own; the runtimes set their count to the
// same as their own pool's, so the two never oversubscribe the cores.
void setGemmThreads(std::size_t threads);

}  // namespace tovira::math

namespace tovira::math {

// The same product on sub-matrices: each operand has its own row stride
// (lda, ldb, ldc in elements), so that a block of a larger matrix's columns
// can be written in place.
void gemmStrided(std::size_t m, std::size_t n, std::size_t k, const float* a, std::size_t lda, const float* b,
                 std::size_t ldb, float* c, std::size_t ldc, bool bTransposed, float alpha = 1.0f, float beta = 0.0f);

}  // namespace tovira::math
