#pragma once

#include <cstddef>

namespace tovira::math {

class ThreadPool;

// The product of gemmStrided split over the pool:
//   c[m×n] = a[m×k] · op(b) + beta · c
// cut into blocks of the longer output side, each block one single-threaded
// OpenBLAS product, handed out as threads come free. OpenBLAS's own threads
// spin and yield while they wait for one another, which on a busy machine
// (or beside our own pool's kernels) costs more than the product; this
// keeps every thread of a product independent until the end.
// OpenBLAS must be set to one thread (setGemmThreads(1)); must not be
// called from inside one of the pool's own ranges.
void parallelGemm(ThreadPool& pool, std::size_t m, std::size_t n, std::size_t k, const float* a, std::size_t lda,
                  const float* b, std::size_t ldb, float* c, std::size_t ldc, bool bTransposed, float beta = 0.0f);

}  // namespace tovira::math
