/*
 * Puts a chat model together from a folder and runs generations on it. loadModel() takes the
 * forward pass from the backend and the tokenizer from the loader, gathers the end tokens and
 * hands all three to a LocalChatModel, which owns them from then on. A caller turns its messages
 * into tokens with prepare() and passes them to generate(), which returns a stream over a newly
 * started session.
 */
#include "llm/local_llm_runtime.h"

#include <limits>
#include <system_error>

#include "base/files.h"
#include "base/json.h"
#include "llm/generation_loop.h"
#include "platform/llm_runtime_error.h"

namespace tovira {
namespace {

class LocalChatModel final : public ChatModel {
public:
    LocalChatModel(std::unique_ptr<LanguageModel> model, std::unique_ptr<RuntimeTokenizer> tokenizer,
                   std::set<TokenId> endTokens)
        : model_(std::move(model)), tokenizer_(std::move(tokenizer)), endTokens_(std::move(endTokens)) {}

    std::vector<TokenId> prepare(const ChatInput& input) const override {
        return tokenizer_->applyChatTemplate(input.messages, std::nullopt, input.additionalContext);
    }

    std::unique_ptr<GenerationStream> generate(std::vector<TokenId> prompt, const GenerateParameters& parameters,
                                               const CancelToken& cancel) override {
        // The cache limits come with each call's parameters and the session is started per call,
        // so two generations on one model may use different cache settings.
        const KeyValueCacheOptions cache{parameters.maxKVSize, parameters.kvBits, parameters.kvGroupSize};
        return std::make_unique<GenerationLoop>(*tokenizer_, model_->startSession(cache), endTokens_, std::move(prompt),
                                                parameters, cancel);
    }

private:
    std::unique_ptr<LanguageModel> model_;
    std::unique_ptr<RuntimeTokenizer> tokenizer_;
    std::set<TokenId> endTokens_;
};

// Takes a single id or a list of them. Entries that are no integer or don't fit TokenId are
// skipped without an error: [1, -1, "x"] adds only 1.
void addEndTokens(const Json& value, std::set<TokenId>& tokens) {
    const auto add = [&](const Json& id) {
        // The range is checked before the cast, which could otherwise turn a number out of range
        // into some other token's id.
        if (id.isInteger() && id.asInt() >= 0 && id.asInt() <= std::numeric_limits<TokenId>::max()) {
            tokens.insert(static_cast<TokenId>(id.asInt()));
        }
    };
    if (value.isArray()) {
        for (const Json& id : value.asArray()) add(id);
    } else {
        add(value);
    }
}

}  // namespace

// The ids of both files and of both places in each are united; none overrides another, and the set
// drops repeats.
std::set<TokenId> configuredEndTokens(const std::filesystem::path& folder) {
    std::set<TokenId> tokens;
    for (const char* name : {"generation_config.json", "config.json"}) {
        std::error_code error;
        // With the error code the check doesn't throw; a path that can't be examined counts as
        // missing.
        if (!std::filesystem::exists(folder / name, error)) continue;
        Json configuration;
        try {
            configuration = parseJson(Files::read(folder / name));
        } catch (const std::exception& failure) {
            throw LlmRuntimeError::invalidModelFile(name, failure.what());
        }
        if (!configuration.isObject()) throw LlmRuntimeError::invalidModelFile(name, "not a JSON object");
        if (const Json* ids = configuration.find("eos_token_id")) addEndTokens(*ids, tokens);
        if (const Json* text = configuration.find("text_config"); text && text->isObject()) {
            if (const Json* ids = text->find("eos_token_id")) addEndTokens(*ids, tokens);
        }
    }
    return tokens;
}

std::unique_ptr<ChatModel> LocalLlmRuntime::loadModel(const std::filesystem::path& folder,
                                                      const TokenizerLoader& tokenizers) {
    std::unique_ptr<LanguageModel> model = backend_.load(folder);
    std::unique_ptr<RuntimeTokenizer> tokenizer = tokenizers.load(folder);
    std::set<TokenId> endTokens = configuredEndTokens(folder);
    // The tokenizer names its end token as text, which counts only if the vocabulary has an id for
    // it. Without one the configured ids stand alone, and the set may even be empty.
    if (const auto eos = tokenizer->eosToken()) {
        if (const auto id = tokenizer->tokenToId(*eos)) endTokens.insert(*id);
    }
    return std::make_unique<LocalChatModel>(std::move(model), std::move(tokenizer), std::move(endTokens));
}

}  // namespace tovira
