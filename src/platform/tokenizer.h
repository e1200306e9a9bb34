#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tovira {

// A token's number in a model's vocabulary.
using TokenId = std::int32_t;

// One turn of a conversation handed to a chat template.
struct ChatMessage {
    // "system", "user" or "assistant".
    std::string role;
    std::string content;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// The tokenizer layer: a model's tokenizer, read from the tokenizer files of
// its folder. Every operation is const and safe from any thread.
class Tokenizer {
public:
    virtual ~Tokenizer() = default;

    // The token ids of `text`; with `addSpecialTokens`, framed by the tokens
    // the model wants around every input (a beginning-of-sequence token, for
    // most chat models). Text that spells an added token ("<end_of_turn>")
    // becomes that one token. Never fails.
    virtual std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens) const = 0;
    // The text of `ids`; with `skipSpecialTokens`, without the special
    // tokens among them. Ids the vocabulary does not hold are left out; bytes
    // that do not form UTF-8 become U+FFFD. Never fails.
    virtual std::string decode(std::span<const TokenId> ids, bool skipSpecialTokens) const = 0;

    virtual std::optional<TokenId> tokenToId(std::string_view token) const = 0;
    virtual std::optional<std::string> idToToken(TokenId id) const = 0;

    // The texts of the beginning-of-sequence, end-of-sequence and
    // out-of-vocabulary tokens, where the model names them.
    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    virtual std::optional<std::string> unknownToken() const = 0;

    // Renders the model's chat template over `messages` (with the generation
    // prompt that opens the model's turn), the tool descriptions, if any, as
    // "tools", and every member of `additionalContext` as a variable of its
    // own, then encodes the result without adding special tokens: the
    // template writes those itself. The texts the caller hands in are data:
    // a special token spelled inside them stays text, so that what a meeting's
    // participant says cannot open or close a turn. Throws TokenizerError
    // (noChatTemplate, chatTemplateFailed).
    virtual std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                                   const std::optional<std::vector<Json>>& tools,
                                                   const std::optional<Json::Object>& additionalContext) const = 0;
};

// Loads tokenizers from model folders: "tokenizer.json" (the tokenizer
// itself), "tokenizer_config.json" (its special tokens and settings) and the
// chat template, from "chat_template.jinja" when the folder has one, else
// from the configuration.
class TokenizerLibrary {
public:
    virtual ~TokenizerLibrary() = default;

    // With `strict`, a component of a kind the library does not know (a
    // normalizer, pre-tokenizer, post-processor or decoder) fails the load;
    // without it, such a component is left out. Throws TokenizerError.
    virtual std::unique_ptr<Tokenizer> loadFromFolder(const std::filesystem::path& folder, bool strict) const = 0;
};

}  // namespace tovira
