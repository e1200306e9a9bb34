/*
 * Adapts the tokenizer library to the interface the runtime loads tokenizers through. Each load
 * notes the folder, has BpeTokenizer read it, and wraps the result in a view that owns it and
 * passes each call straight on. A test can then compare the noted folders with what it expects the
 * runtime to have asked for.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "llm/bpe_tokenizer.h"
#include "platform/llm_runtime.h"

namespace tovira::testing {

// The runtime's tokenizer loader over BpeTokenizer, for tests of the runtime
// without the application's adapter above it. Remembers the folders it
// loaded from.
class LibraryTokenizerLoader final : public TokenizerLoader {
public:
    std::unique_ptr<RuntimeTokenizer> load(const std::filesystem::path& folder) const override {
        // Noted before the load is tried, so a folder whose load throws is listed too, and one
        // loaded twice appears twice.
        folders_.push_back(folder);
        return std::make_unique<View>(BpeTokenizer::load(folder, true));
    }

    const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    class View final : public RuntimeTokenizer {
    public:
        // Takes over the only pointer to the tokenizer, which therefore lives exactly as long as
        // the view handed to the runtime.
        explicit View(std::unique_ptr<Tokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}
        std::vector<TokenId> encode(std::string_view text, bool special) const override {
            return tokenizer_->encode(text, special);
        }
        std::string decode(std::span<const TokenId> ids, bool skip) const override { return tokenizer_->decode(ids, skip); }
        std::optional<TokenId> tokenToId(std::string_view token) const override { return tokenizer_->tokenToId(token); }
        std::optional<std::string> idToToken(TokenId id) const override { return tokenizer_->idToToken(id); }
        std::optional<std::string> bosToken() const override { return tokenizer_->bosToken(); }
        std::optional<std::string> eosToken() const override { return tokenizer_->eosToken(); }
        std::optional<std::string> unknownToken() const override { return tokenizer_->unknownToken(); }
        std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                               const std::optional<std::vector<Json>>& tools,
                                               const std::optional<Json::Object>& context) const override {
            return tokenizer_->applyChatTemplate(messages, tools, context);
        }

    private:
        std::unique_ptr<Tokenizer> tokenizer_;
    };

    // Mutable because load() is const in the interface but still has to note its folder.
    mutable std::vector<std::filesystem::path> folders_;
};

}  // namespace tovira::testing
