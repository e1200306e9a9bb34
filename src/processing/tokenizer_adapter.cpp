/*
 * Forwards each operation of the runtime's tokenizer interface to the wrapped tokenizer, which
 * does all the work.
 */
#include "processing/tokenizer_adapter.h"

namespace tovira {

// `source_` is used without a null check here and in the methods below, so the adapter must be
// built with a tokenizer.
std::vector<TokenId> LocalMLXTokenizer::encode(std::string_view text, bool addSpecialTokens) const {
    return source_->encode(text, addSpecialTokens);
}

std::string LocalMLXTokenizer::decode(std::span<const TokenId> ids, bool skipSpecialTokens) const {
    return source_->decode(ids, skipSpecialTokens);
}

// An empty result is passed on as it is; no substitute such as the unknown token is put in here.
std::optional<TokenId> LocalMLXTokenizer::tokenToId(std::string_view token) const { return source_->tokenToId(token); }

std::optional<std::string> LocalMLXTokenizer::idToToken(TokenId id) const { return source_->idToToken(id); }

std::optional<std::string> LocalMLXTokenizer::bosToken() const { return source_->bosToken(); }

std::optional<std::string> LocalMLXTokenizer::eosToken() const { return source_->eosToken(); }

std::optional<std::string> LocalMLXTokenizer::unknownToken() const { return source_->unknownToken(); }

// Unset `tools` and `additionalContext` stay unset, so the source can tell them from empty ones.
std::vector<TokenId> LocalMLXTokenizer::applyChatTemplate(const std::vector<ChatMessage>& messages,
                                                          const std::optional<std::vector<Json>>& tools,
                                                          const std::optional<Json::Object>& additionalContext) const {
    return source_->applyChatTemplate(messages, tools, additionalContext);
}

}  // namespace tovira
