#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "llm/buffer_cache.h"
#include "llm/gemma_config.h"
#include "llm/gemma_weights.h"
#include "llm/rotary_embedding.h"
#include "math/thread_pool.h"
#include "platform/language_model.h"

namespace tovira {

// The Gemma 4 text model over its mapped weights: per-layer inputs, sliding
// and full attention with their two rotary kinds, key-value sharing by the
// last layers, the double-wide feed-forward of the shared layers, per-layer
// scalars, the output head tied to the embedding and the logit softcap.
// Prompts run in chunks of `prefillChunk` tokens through integer products
// of the chunk and each linear layer's quantized weights (weights the
// integer kernels do not take are expanded into scratch and multiplied as
// floats); single tokens run straight on the quantized weights.
class GemmaModel final : public LanguageModel {
public:
    // Throws LlmRuntimeError (invalidModelFile) for a folder that does not
    // hold such a model.
    GemmaModel(const std::filesystem::path& folder, math::ThreadPool& pool, std::shared_ptr<BufferCache> buffers,
               std::size_t prefillChunk, WeightPlacement placement = WeightPlacement::automatic);

    std::unique_ptr<LanguageModelSession> startSession(const KeyValueCacheOptions& cache) override;

    const GemmaConfig& config() const { return config_; }
    const GemmaWeights& weights() const { return weights_; }

private:
    friend class GemmaSession;

    GemmaConfig config_;
    GemmaWeights weights_;
    math::ThreadPool& pool_;
    std::shared_ptr<BufferCache> buffers_;
    std::size_t prefillChunk_;
    RotaryEmbedding slidingRope_;
    RotaryEmbedding fullRope_;
};

// Whether a query at `query` sees the key at `key` under a sliding window
// of `window` tokens: keys at or before the query and fewer than `window`
// positions back.
inline bool slidingWindowAllows(std::size_t query, std::size_t key, std::size_t window) {
    return key <= query && query - key < window;
}

}  // namespace tovira
