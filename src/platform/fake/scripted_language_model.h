#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/language_model.h"

namespace tovira {

// A language model whose forward pass plays a script: given the step (0 for
// the logits after the prompt, 1 after the first generated token, …) and
// every token fed so far, the script says the logits. Copies share the
// script and the record of what the model was fed.
class ScriptedLanguageModel final : public LanguageModel {
public:
    using Script = std::function<std::vector<float>(std::size_t step, std::span<const TokenId> context)>;

    explicit ScriptedLanguageModel(Script script);
    // Answers `answer` one token a step, then `end`, over a vocabulary of
    // `vocabularySize` tokens: the token of each step gets logit 1, every other 0.
    static ScriptedLanguageModel answering(std::vector<TokenId> answer, TokenId end, std::size_t vocabularySize);
    // The logits of each step in turn; the last ones stand for every later step.
    static ScriptedLanguageModel steps(std::vector<std::vector<float>> logits);

    std::unique_ptr<LanguageModelSession> startSession(const KeyValueCacheOptions& cache) override;

    struct Session {
        KeyValueCacheOptions cache;
        // The tokens of each forward call, in order.
        std::vector<std::vector<TokenId>> feeds;
    };
    // Every session started on this model or a copy of it.
    std::vector<Session> sessions() const;

private:
    class ScriptedSession;
    struct State {
        Script script;
        std::vector<Session> sessions;
    };

    std::shared_ptr<State> state_;
};

// A backend that hands out a scripted model (a copy sharing its record) and
// writes down what was asked of it: "load <folder>", "cacheLimit <bytes>",
// "clearCache".
class ScriptedLanguageModelBackend final : public LanguageModelBackend {
public:
    explicit ScriptedLanguageModelBackend(ScriptedLanguageModel model) : model_(std::move(model)) {}

    // The next loads fail with `error` until it is cleared (a null one).
    void failLoading(std::exception_ptr error) { loadError_ = std::move(error); }

    std::unique_ptr<LanguageModel> load(const std::filesystem::path& folder) override;
    void setCacheLimit(std::int64_t bytes) override;
    void clearCache() override;

    const ScriptedLanguageModel& model() const { return model_; }
    const std::vector<std::string>& calls() const { return calls_; }

private:
    ScriptedLanguageModel model_;
    std::exception_ptr loadError_;
    std::vector<std::string> calls_;
};

}  // namespace tovira
