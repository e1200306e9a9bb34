#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tovira::testing {

// A model folder's tokenizer files, built the way the real ones are: a BPE
// vocabulary grown from characters by merges, added special tokens, and the
// components around the model. Tests change the components they are about.
class TokenizerFixture {
public:
    // Gemma's kind: spaces normalized to "▁", no pre-tokenizer (the whole
    // text is one word), byte fallback, "<bos>" added in front, and the
    // special tokens <pad> <eos> <bos> <unk> <start_of_turn> <end_of_turn>.
    static TokenizerFixture gemmaStyle();
    // Llama's SentencePiece kind: a Metaspace pre-tokenizer and decoder.
    static TokenizerFixture metaspaceStyle();
    // GPT-2's kind: the byte-level alphabet, words cut at the GPT-2 pattern.
    static TokenizerFixture byteLevelStyle();
    // Llama 3's kind: a Split pre-tokenizer with a Unicode pattern, then bytes.
    static TokenizerFixture splitStyle();

    // A token of its own (with the next id), unless there is one.
    TokenizerFixture& token(const std::string& text);
    // Each character of `text` as a token.
    TokenizerFixture& characters(std::string_view text);
    // The 256 "<0xXX>" tokens.
    TokenizerFixture& byteTokens();
    // The 256 characters of the byte-level alphabet.
    TokenizerFixture& byteLevelAlphabet();
    // A merge of two tokens (added to the vocabulary if they are not in it),
    // ranked after the merges before it.
    TokenizerFixture& merge(const std::string& left, const std::string& right);
    // A special token, also added to the vocabulary.
    TokenizerFixture& special(const std::string& text);

    std::int32_t id(const std::string& token) const;

    // The members around the model: "normalizer", "pre_tokenizer",
    // "post_processor", "decoder", and the model's own ("byte_fallback", …).
    Json& tokenizer() { return tokenizer_; }
    Json& model() { return model_; }
    // tokenizer_config.json.
    Json& configuration() { return configuration_; }

    // Writes tokenizer.json and tokenizer_config.json into `folder`.
    void write(const std::filesystem::path& folder) const;

private:
    std::map<std::string, std::int32_t> vocabulary_;
    std::int32_t nextId_ = 0;
    Json merges_ = Json::array();
    Json addedTokens_ = Json::array();
    Json tokenizer_ = Json::object();
    Json model_ = Json::object();
    Json configuration_ = Json::object();
};

}  // namespace tovira::testing
