#pragma once

#include <memory>

#include "platform/llm_runtime.h"
#include "platform/tokenizer.h"

namespace tovira {

// The tokenizer library's tokenizer as the LLM runtime's tokenizer: each of
// the runtime's operations goes to the operation of the same meaning on
// `source`, with the same arguments, and comes back unchanged, failures
// included. No state and no locking of its own.
class LocalMLXTokenizer final : public RuntimeTokenizer {
public:
    explicit LocalMLXTokenizer(std::unique_ptr<Tokenizer> source) : source_(std::move(source)) {}

    std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens) const override;
    std::string decode(std::span<const TokenId> ids, bool skipSpecialTokens) const override;
    std::optional<TokenId> tokenToId(std::string_view token) const override;
    std::optional<std::string> idToToken(TokenId id) const override;
    std::optional<std::string> bosToken() const override;
    std::optional<std::string> eosToken() const override;
    std::optional<std::string> unknownToken() const override;
    std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                           const std::optional<std::vector<Json>>& tools,
                                           const std::optional<Json::Object>& additionalContext) const override;

    const Tokenizer& source() const { return *source_; }

private:
    std::unique_ptr<Tokenizer> source_;
};

}  // namespace tovira
