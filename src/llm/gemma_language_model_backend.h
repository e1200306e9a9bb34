#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "llm/buffer_cache.h"
#include "llm/gemma_weights.h"
#include "math/thread_pool.h"
#include "platform/language_model.h"

namespace tovira {

// The language-model backend of this system: runs Gemma 4 text models from
// their MLX-quantized safetensors packages on the processor, with a pool of
// threads (one a core unless told otherwise). Its buffer cache holds the
// scratch and key-value buffers that generations leave behind.
class GemmaLanguageModelBackend final : public LanguageModelBackend {
public:
    struct Options {
        // Threads for the kernels, the calling one included; 0 for one a core.
        std::size_t threads = 0;
        // Prompt tokens run together through the matrix products.
        std::size_t prefillChunk = 512;
        // Where the weights every token reads are held.
        WeightPlacement placement = WeightPlacement::automatic;
    };

    GemmaLanguageModelBackend();
    explicit GemmaLanguageModelBackend(Options options);

    // Throws LlmRuntimeError: modelUnavailable for a folder that is not a
    // model, invalidModelFile for a file that is damaged or not what the
    // model needs. The model must not outlive the backend.
    std::unique_ptr<LanguageModel> load(const std::filesystem::path& folder) override;
    void setCacheLimit(std::int64_t bytes) override { buffers_->setLimit(bytes); }
    void clearCache() override { buffers_->clear(); }

    std::int64_t cachedBytes() const { return buffers_->keptBytes(); }

private:
    Options options_;
    math::ThreadPool pool_;
    std::shared_ptr<BufferCache> buffers_;
};

}  // namespace tovira
