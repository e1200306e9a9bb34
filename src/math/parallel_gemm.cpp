#include "math/parallel_gemm.h"

#include <algorithm>
#include <atomic>

#include "math/gemm.h"
#include "math/thread_pool.h"

namespace tovira::math {

void parallelGemm(ThreadPool& pool, std::size_t m, std::size_t n, std::size_t k, const float* a, std::size_t lda,
                  const float* b, std::size_t ldb, float* c, std::size_t ldc, bool bTransposed, float beta) {
    if (m == 0 || n == 0) return;
    const std::size_t threads = pool.threads();
    // Below a few million multiply-adds the hand-out costs more than it saves.
    if (threads == 1 || m * n * k < (std::size_t(1) << 21)) {
        gemmStrided(m, n, k, a, lda, b, ldb, c, ldc, bTransposed, 1.0f, beta);
        return;
    }
    // About four blocks a thread, so that a thread the rest of the machine
    // holds up costs a block, not a share; multiples of 16 keep the
    // kernels' vector widths whole.
    const bool byColumns = n >= m;
    const std::size_t side = byColumns ? n : m;
    const std::size_t block = std::max<std::size_t>(32, (side / (4 * threads) + 15) / 16 * 16);
    const std::size_t blocks = (side + block - 1) / block;
    std::atomic<std::size_t> next{0};
    pool.parallelFor(std::min(threads, blocks), [&](std::size_t, std::size_t) {
        for (std::size_t index = next.fetch_add(1); index < blocks; index = next.fetch_add(1)) {
            const std::size_t begin = index * block, count = std::min(side, begin + block) - begin;
            if (byColumns)
                gemmStrided(m, count, k, a, lda, bTransposed ? b + begin * ldb : b + begin, ldb, c + begin, ldc, bTransposed,
                            1.0f, beta);
            else
                gemmStrided(count, n, k, a + begin * lda, lda, b, ldb, c + begin * ldc, ldc, bTransposed, 1.0f, beta);
        }
    });
}

}  // namespace tovira::math
