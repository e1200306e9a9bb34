#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/language_model.h"

namespace tovira::testing {

// A language model backend that runs another backend's forward passes in
// full, token by token, but makes the greedy choice come out as a scripted
// answer: the logit of the answer's next token is raised above every other
// one, and the rest are left as the model gave them. So a generation costs
// what the real model costs for an answer of that length, and the text that
// comes back is one its reader accepts.
//
// A session's first feed is its prompt; the script turns it into the
// answer's tokens, the end token last. Once the answer is spent the session
// goes on forcing its end token.
class ForcedAnswerBackend final : public LanguageModelBackend {
public:
    using Script = std::function<std::vector<TokenId>(std::span<const TokenId> prompt)>;

    // `inner` must outlive the backend and what it loads.
    ForcedAnswerBackend(LanguageModelBackend& inner, Script script)
        : inner_(inner), script_(std::make_shared<Script>(std::move(script))) {}

    std::unique_ptr<LanguageModel> load(const std::filesystem::path& folder) override;
    void setCacheLimit(std::int64_t bytes) override { inner_.setCacheLimit(bytes); }
    void clearCache() override { inner_.clearCache(); }

private:
    LanguageModelBackend& inner_;
    std::shared_ptr<Script> script_;
};

}  // namespace tovira::testing
