#include "llm/gemma_language_model_backend.h"

#include "llm/gemma_model.h"
#include "math/gemm.h"
#include "platform/llm_runtime_error.h"

namespace tovira {

GemmaLanguageModelBackend::GemmaLanguageModelBackend() : GemmaLanguageModelBackend(Options{}) {}

GemmaLanguageModelBackend::GemmaLanguageModelBackend(Options options)
    : options_(options), pool_(options.threads), buffers_(std::make_shared<BufferCache>()) {
    math::setGemmThreads(pool_.threads());
}

std::unique_ptr<LanguageModel> GemmaLanguageModelBackend::load(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(folder / "config.json", error)) {
        throw LlmRuntimeError::modelUnavailable("no model in " + folder.string());
    }
    return std::make_unique<GemmaModel>(folder, pool_, buffers_, options_.prefillChunk);
}

}  // namespace tovira
