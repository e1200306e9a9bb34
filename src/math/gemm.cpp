#include "math/gemm.h"

#include <cblas.h>
#include <dlfcn.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace tovira::math {
namespace {

// OpenBLAS is loaded at its first product, not at launch: on loading, it
// starts a thread for every core, and those spin for a while, which took
// cores from the launch that most runs of the program never get back from a
// product.
struct OpenBlas {
    decltype(&::cblas_sgemm) sgemm = nullptr;
    decltype(&::openblas_set_num_threads) setThreads = nullptr;
};

std::atomic<int> wantedThreads{0};
std::atomic<bool> loaded{false};

OpenBlas load() {
    // Never unloaded: its threads run its code.
    void* handle = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        throw std::runtime_error(std::string("OpenBLAS cannot be loaded: ") + (reason ? reason : "libopenblas.so.0"));
    }
    OpenBlas library;
    library.sgemm = reinterpret_cast<decltype(&::cblas_sgemm)>(::dlsym(handle, "cblas_sgemm"));
    library.setThreads = reinterpret_cast<decltype(&::openblas_set_num_threads)>(::dlsym(handle, "openblas_set_num_threads"));
    if (!library.sgemm || !library.setThreads) throw std::runtime_error("OpenBLAS lacks cblas_sgemm");
    // Marked loaded before the count is read, so that a count set meanwhile
    // is applied here or by setGemmThreads.
    loaded = true;
    if (const int threads = wantedThreads.load(); threads > 0) library.setThreads(threads);
    return library;
}

const OpenBlas& openBlas() {
    static const OpenBlas library = load();
    return library;
}

}  // namespace

void gemm(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c, bool bTransposed,
          float alpha, float beta) {
    gemmStrided(m, n, k, a, k, b, bTransposed ? k : n, c, n, bTransposed, alpha, beta);
}

void setGemmThreads(std::size_t threads) {
    wantedThreads = int(threads);
    // Before the first product the count waits for the load.
    if (loaded) openBlas().setThreads(int(threads));
}

void gemmStrided(std::size_t m, std::size_t n, std::size_t k, const float* a, std::size_t lda, const float* b,
                 std::size_t ldb, float* c, std::size_t ldc, bool bTransposed, float alpha, float beta) {
    if (m == 0 || n == 0) return;
    openBlas().sgemm(CblasRowMajor, CblasNoTrans, bTransposed ? CblasTrans : CblasNoTrans, int(m), int(n), int(k),
                     alpha, a, int(lda), b, int(ldb), beta, c, int(ldc));
}

}  // namespace tovira::math
