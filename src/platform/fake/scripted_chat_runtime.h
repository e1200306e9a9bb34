#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/llm_runtime.h"

namespace tovira {

// An LLM runtime for tests of what sits above it: its chat models answer
// each conversation with the text a script gives for it, without tokenizer
// files or a forward pass. It writes down what was asked of it, in order:
// "cacheLimit <bytes>", "load <folder>", "generate", "clearCache".
// Thread-safe; the script runs on the caller's thread.
class ScriptedChatRuntime final : public LlmRuntime {
public:
    // What the model does for one conversation.
    struct Reply {
        // Delivered in pieces of a few bytes, never inside a character.
        std::string text;
        // The completion that ends the stream; none ends it without one.
        std::optional<GenerationStopReason> stop = GenerationStopReason::stop;
        // Thrown by generate, in place of a stream.
        std::exception_ptr error;
        // The prompt's length in tokens; by default one token for every four
        // bytes of the messages' contents, rounded up, and four a message.
        std::optional<std::size_t> promptTokens;

        static Reply answer(std::string text) { return {std::move(text), GenerationStopReason::stop, nullptr, {}}; }
        static Reply failure(std::exception_ptr error) { return {{}, GenerationStopReason::stop, std::move(error), {}}; }
        // A prompt of `tokens` tokens, answered with `text`.
        static Reply prompt(std::size_t tokens, std::string text = {}) {
            return {std::move(text), GenerationStopReason::stop, nullptr, tokens};
        }
    };
    // Called when a conversation is prepared; its reply serves the
    // generation that follows.
    using Script = std::function<Reply(const ChatInput& input)>;

    struct Generation {
        ChatInput input;
        GenerateParameters parameters;
        std::size_t promptTokens = 0;
    };

    explicit ScriptedChatRuntime(Script script = {});

    // Every later conversation is answered by `script`; without one, with
    // an empty answer.
    void respond(Script script);
    // The next loads fail with `error` until it is cleared (a null one).
    void failLoading(std::exception_ptr error);

    std::vector<std::string> events() const;
    std::vector<Generation> generations() const;
    // The number of models loaded and not yet destroyed.
    int liveModels() const;

    std::unique_ptr<ChatModel> loadModel(const std::filesystem::path& folder,
                                         const TokenizerLoader& tokenizers) override;
    void setCacheLimit(std::int64_t bytes) override;
    void clearCache() override;

    // The default prompt length of `input`.
    static std::size_t defaultPromptTokens(const ChatInput& input);

private:
    class Model;
    struct State {
        mutable std::mutex mutex;
        Script script;
        std::exception_ptr loadError;
        std::vector<std::string> events;
        std::vector<Generation> generations;
        int liveModels = 0;
    };

    std::shared_ptr<State> state_;
};

}  // namespace tovira
