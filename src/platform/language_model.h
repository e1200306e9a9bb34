#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/tokenizer.h"

namespace tovira {

// How one generation's key-value cache is kept.
struct KeyValueCacheOptions {
    // The most tokens the cache keeps; none for no bound.
    std::optional<int> maxSize = std::nullopt;
    // Bits per quantized value; none keeps the cache unquantized.
    std::optional<int> bits = std::nullopt;
    int groupSize = 64;

    friend bool operator==(const KeyValueCacheOptions&, const KeyValueCacheOptions&) = default;
};

// One generation's run of a language model's forward pass: the tokens fed so
// far stand in its cache.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;

    // Feeds `tokens` after those fed before and returns the logits of the
    // token that would come next, one value a vocabulary entry.
    virtual std::vector<float> forward(std::span<const TokenId> tokens) = 0;
};

// A language model's weights, ready to run.
class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    virtual std::unique_ptr<LanguageModelSession> startSession(const KeyValueCacheOptions& cache) = 0;
};

// What runs language models: loads one from its folder, and keeps the cache
// of buffers that its computations reuse. Throws LlmRuntimeError.
class LanguageModelBackend {
public:
    virtual ~LanguageModelBackend() = default;

    virtual std::unique_ptr<LanguageModel> load(const std::filesystem::path& folder) = 0;
    // The most bytes of freed buffers kept for reuse.
    virtual void setCacheLimit(std::int64_t bytes) = 0;
    // Frees every buffer kept for reuse.
    virtual void clearCache() = 0;
};

}  // namespace tovira
