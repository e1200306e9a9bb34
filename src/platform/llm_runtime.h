#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/cancel_token.h"
#include "base/json.h"
#include "platform/tokenizer.h"

namespace tovira {

// The tokenizer as the LLM runtime uses it. The application supplies it
// through a TokenizerLoader; each operation means what the operation of the
// same name on Tokenizer means.
class RuntimeTokenizer {
public:
    virtual ~RuntimeTokenizer() = default;

    virtual std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens) const = 0;
    virtual std::string decode(std::span<const TokenId> ids, bool skipSpecialTokens) const = 0;
    virtual std::optional<TokenId> tokenToId(std::string_view token) const = 0;
    virtual std::optional<std::string> idToToken(TokenId id) const = 0;
    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    virtual std::optional<std::string> unknownToken() const = 0;
    virtual std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                                   const std::optional<std::vector<Json>>& tools,
                                                   const std::optional<Json::Object>& additionalContext) const = 0;
};

// Gives the runtime the tokenizer of the model folder it loads. May fail with
// whatever error the tokenizer's source reports; the model load then fails
// with it.
class TokenizerLoader {
public:
    virtual ~TokenizerLoader() = default;

    virtual std::unique_ptr<RuntimeTokenizer> load(const std::filesystem::path& folder) const = 0;
};

// A conversation to prepare: its messages and the chat template's extra
// variables ("enable_thinking").
struct ChatInput {
    std::vector<ChatMessage> messages;
    Json::Object additionalContext;
};

struct GenerateParameters {
    // The most tokens generated; none lets the model go on until it ends its answer.
    std::optional<int> maxTokens = std::nullopt;
    // The key-value cache: its bound in tokens, quantization bits (none for
    // no quantization) and quantization group size.
    std::optional<int> maxKVSize = std::nullopt;
    std::optional<int> kvBits = std::nullopt;
    int kvGroupSize = 64;
    // Sampling. This runtime decodes greedily, so only a temperature of 0 is
    // honoured; top-p, top-k and min-p cut the tail of the distribution and
    // leave the greedy choice as it is.
    float temperature = 0;
    float topP = 1;
    std::optional<int> topK = std::nullopt;
    std::optional<float> minP = std::nullopt;
    // Divides positive logits (and multiplies negative ones) of every token
    // among the last repetitionContextSize tokens, the prompt's included.
    std::optional<float> repetitionPenalty = std::nullopt;
    int repetitionContextSize = 20;
    // Texts that end the answer where they appear; the text before one is
    // delivered, the stop text itself is not.
    std::vector<std::string> stopStrings = {};
};

enum class GenerationStopReason {
    // The model ended its answer (an end-of-sequence token or a stop text).
    stop,
    // maxTokens tokens were generated.
    length,
    // The generation's cancel token was cancelled.
    cancelled,
};

// The last event of every generation.
struct GenerationCompletion {
    GenerationStopReason stopReason = GenerationStopReason::stop;
    std::size_t promptTokenCount = 0;
    std::size_t generationTokenCount = 0;

    friend bool operator==(const GenerationCompletion&, const GenerationCompletion&) = default;
};

// A piece of answer text, or the completion.
using GenerationEvent = std::variant<std::string, GenerationCompletion>;

// The events of one generation, produced as they are asked for: each call to
// next runs the model for as many tokens as it takes to have text to deliver.
// The pieces joined are the answer; a piece never ends inside a character.
// Used from one thread at a time; it must not outlive the model that made it.
class GenerationStream {
public:
    virtual ~GenerationStream() = default;

    // The next event; none once the completion has been delivered. Throws
    // LlmRuntimeError when the model fails.
    virtual std::optional<GenerationEvent> next() = 0;
};

// A chat model loaded with its tokenizer.
class ChatModel {
public:
    virtual ~ChatModel() = default;

    // The prompt: the chat template applied to the input, as tokens. Fails
    // with the tokenizer's error.
    virtual std::vector<TokenId> prepare(const ChatInput& input) const = 0;
    // Starts generating after `prompt`. Throws LlmRuntimeError
    // (unsupportedParameters) for parameters it does not honour.
    virtual std::unique_ptr<GenerationStream> generate(std::vector<TokenId> prompt,
                                                       const GenerateParameters& parameters,
                                                       const CancelToken& cancel) = 0;
};

// The on-device LLM runtime: loads chat models from their folders and keeps
// the cache of buffers its computations reuse.
class LlmRuntime {
public:
    virtual ~LlmRuntime() = default;

    // Loads the model in `folder`, with the tokenizer `tokenizers` gives for
    // it. Throws LlmRuntimeError, or the tokenizer loader's error unchanged.
    virtual std::unique_ptr<ChatModel> loadModel(const std::filesystem::path& folder,
                                                 const TokenizerLoader& tokenizers) = 0;
    // The most bytes of freed buffers kept for reuse.
    virtual void setCacheLimit(std::int64_t bytes) = 0;
    // Frees every buffer kept for reuse.
    virtual void clearCache() = 0;
};

}  // namespace tovira
