#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>

#include "platform/language_model.h"
#include "platform/llm_runtime.h"

namespace tovira {

// The LLM runtime: a chat model is its tokenizer (from the loader the caller
// gives), its end-of-sequence tokens (from "generation_config.json" and
// "config.json" where the folder has them, and the tokenizer's own) and a
// forward pass from the backend; generation runs the greedy GenerationLoop
// over them. The buffer cache is the backend's.
class LocalLlmRuntime final : public LlmRuntime {
public:
    // `backend` must outlive the runtime and the models it loads.
    explicit LocalLlmRuntime(LanguageModelBackend& backend) : backend_(backend) {}

    // The forward pass is loaded first, so that a model no backend can run
    // fails before its tokenizer is read. Throws LlmRuntimeError, or the
    // loader's error unchanged.
    std::unique_ptr<ChatModel> loadModel(const std::filesystem::path& folder, const TokenizerLoader& tokenizers) override;
    void setCacheLimit(std::int64_t bytes) override { backend_.setCacheLimit(bytes); }
    void clearCache() override { backend_.clearCache(); }

private:
    LanguageModelBackend& backend_;
};

// The end-of-sequence token ids that "generation_config.json" and
// "config.json" in `folder` name ("eos_token_id": one id or a list, at the
// top or under "text_config"). A missing file names none; an unreadable one
// throws LlmRuntimeError (invalidModelFile).
std::set<TokenId> configuredEndTokens(const std::filesystem::path& folder);

}  // namespace tovira
