#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "llm/added_vocabulary.h"
#include "llm/bpe_model.h"
#include "llm/jinja_chat_template.h"
#include "llm/token_decoder.h"
#include "llm/token_post_processor.h"
#include "llm/tokenizer_normalizer.h"
#include "llm/tokenizer_pre_tokenizer.h"
#include "platform/tokenizer.h"

namespace tovira {

// A byte-pair-encoding tokenizer read from a model folder: "tokenizer.json"
// in the format of the Hugging Face tokenizers library (added tokens,
// normalizer, pre-tokenizer, BPE model, post-processor, decoder),
// "tokenizer_config.json" for the special tokens' texts, the tokens added
// when there is no post-processor ("add_bos_token", "add_eos_token"), the
// clean-up of spaces in decoded text and the chat template, which
// "chat_template.jinja" replaces where the folder has one. Encoding cuts the
// text at added tokens, normalizes and pre-tokenizes each stretch between
// them and encodes each word with the model.
class BpeTokenizer final : public Tokenizer {
public:
    // Throws TokenizerError. A chat template that does not compile does not
    // fail the load: applying it does.
    static std::unique_ptr<BpeTokenizer> load(const std::filesystem::path& folder, bool strict);

    std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens) const override;
    std::string decode(std::span<const TokenId> ids, bool skipSpecialTokens) const override;
    std::optional<TokenId> tokenToId(std::string_view token) const override;
    std::optional<std::string> idToToken(TokenId id) const override;
    std::optional<std::string> bosToken() const override { return bosToken_; }
    std::optional<std::string> eosToken() const override { return eosToken_; }
    std::optional<std::string> unknownToken() const override { return unknownToken_; }
    std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                           const std::optional<std::vector<Json>>& tools,
                                           const std::optional<Json::Object>& additionalContext) const override;

private:
    // A chat template as compiled, or why it did not compile.
    struct ChatTemplate {
        std::shared_ptr<const JinjaChatTemplate> compiled;
        std::string error;
    };

    BpeTokenizer(AddedVocabulary added, TokenizerNormalizer normalizer, TokenizerPreTokenizer preTokenizer,
                 BpeModel model, TokenPostProcessor postProcessor, TokenDecoder decoder);

    static ChatTemplate compile(const std::string& source);
    // Encodes without special tokens around; `data` marks the bytes that
    // came from outside the template (no special token is read in them).
    std::vector<TokenId> encodeText(std::string_view text, const std::vector<bool>& data) const;

    AddedVocabulary added_;
    TokenizerNormalizer normalizer_;
    TokenizerPreTokenizer preTokenizer_;
    BpeModel model_;
    TokenPostProcessor postProcessor_;
    TokenDecoder decoder_;
    std::optional<std::string> bosToken_;
    std::optional<std::string> eosToken_;
    std::optional<std::string> unknownToken_;
    std::optional<std::string> paddingToken_;
    bool cleansUpSpaces_ = false;
    std::optional<ChatTemplate> chatTemplate_;
    // The template a configuration names "tool_use", used when tools are given.
    std::optional<ChatTemplate> toolTemplate_;
};

// The tokenizer library over BpeTokenizer.
class BpeTokenizerLibrary final : public TokenizerLibrary {
public:
    std::unique_ptr<Tokenizer> loadFromFolder(const std::filesystem::path& folder, bool strict) const override;
};

}  // namespace tovira
