#include "llm/gemma_language_model_backend.h"

#include "llm/gemma_model.h"
#include "math/gemm.h"
#include "platform/llm_runtime_error.h"

namespace tovira {

GemmaLanguageModelBackend::GemmaLanguageModelBackend() : GemmaLanguageModelBackend(Options{}) {}

GemmaLanguageModelBackend::GemmaLanguageModelBackend(Options options)
    : options_(options), pool_(options.threads), buffers_(std::make_shared<BufferCache>()) {
    // The linear layers run on our own kernels over the pool; OpenBLAS is
    // left with the attention products (one head a pool thread) and, on
    // processors without AVX2, the prompt chunks' products (a block of rows
    // a pool thread), all called from inside the pool's tasks: threads of
    // its own would only compete with the pool for the same cores.
    math::setGemmThreads(1);
}

std::unique_ptr<LanguageModel> GemmaLanguageModelBackend::load(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(folder / "config.json", error)) {
        throw LlmRuntimeError::modelUnavailable("no model in " + folder.string());
    }
    return std::make_unique<GemmaModel>(folder, pool_, buffers_, options_.prefillChunk, options_.placement);
}

}  // namespace tovira
