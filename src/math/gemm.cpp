#include "math/gemm.h"

#include <cblas.h>

namespace tovira::math {

void gemm(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c, bool bTransposed,
          float alpha, float beta) {
    if (m == 0 || n == 0) return;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, bTransposed ? CblasTrans : CblasNoTrans, int(m), int(n), int(k), alpha, a,
                int(k), b, bTransposed ? int(k) : int(n), beta, c, int(n));
}

void setGemmThreads(std::size_t threads) { openblas_set_num_threads(int(threads)); }

}  // namespace tovira::math

namespace tovira::math {

void gemmStrided(std::size_t m, std::size_t n, std::size_t k, const float* a, std::size_t lda, const float* b,
                 std::size_t ldb, float* c, std::size_t ldc, bool bTransposed, float alpha, float beta) {
    if (m == 0 || n == 0) return;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, bTransposed ? CblasTrans : CblasNoTrans, int(m), int(n), int(k), alpha, a,
                int(lda), b, int(ldb), beta, c, int(ldc));
}

}  // namespace tovira::math
