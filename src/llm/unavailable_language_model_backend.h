#pragma once

#include <cstdint>
#include <optional>

#include "platform/language_model.h"

namespace tovira {

// The language-model backend of this system: the pinned summary models are
// built for a runtime that Linux does not have, so loading any model fails
// with LlmRuntimeError (modelUnavailable). It keeps no buffers, so its cache
// only remembers the limit it was given.
class UnavailableLanguageModelBackend final : public LanguageModelBackend {
public:
    std::unique_ptr<LanguageModel> load(const std::filesystem::path& folder) override;
    void setCacheLimit(std::int64_t bytes) override { cacheLimit_ = bytes; }
    void clearCache() override {}

    std::optional<std::int64_t> cacheLimit() const { return cacheLimit_; }

private:
    std::optional<std::int64_t> cacheLimit_;
};

}  // namespace tovira
