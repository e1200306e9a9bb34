/*
 * Replays scripted logits in place of a forward pass. startSession adds a record and gives its
 * index to a new session; each forward call extends that session's context, logs the tokens just
 * fed and asks the script for logits. The backend loads copies of its model, and as copies share
 * one state, their sessions also appear in the record of the original.
 */
#include "platform/fake/scripted_language_model.h"

#include <algorithm>

namespace tovira {

class ScriptedLanguageModel::ScriptedSession final : public LanguageModelSession {
public:
    ScriptedSession(std::shared_ptr<State> state, std::size_t index) : state_(std::move(state)), index_(index) {}

    std::vector<float> forward(std::span<const TokenId> tokens) override {
        context_.insert(context_.end(), tokens.begin(), tokens.end());
        state_->sessions[index_].feeds.emplace_back(tokens.begin(), tokens.end());
        // The context already includes the tokens just fed. The step counts calls, not tokens, so
        // a prompt of ten tokens fed at once is step 0.
        return state_->script(step_++, context_);
    }

private:
    std::shared_ptr<State> state_;
    // An index stays valid when a later session makes the vector reallocate; a reference would
    // not.
    std::size_t index_;
    std::size_t step_ = 0;
    std::vector<TokenId> context_;
};

ScriptedLanguageModel::ScriptedLanguageModel(Script script) : state_(std::make_shared<State>()) {
    state_->script = std::move(script);
}

ScriptedLanguageModel ScriptedLanguageModel::answering(std::vector<TokenId> answer, TokenId end,
                                                       std::size_t vocabularySize) {
    return ScriptedLanguageModel([answer = std::move(answer), end, vocabularySize](std::size_t step, std::span<const TokenId>) {
        std::vector<float> logits(vocabularySize, 0.0f);
        // With the answer {7, 9} and end 2, steps 0 to 3 choose 7, 9, 2 and 2.
        const TokenId token = step < answer.size() ? answer[step] : end;
        if (token >= 0 && static_cast<std::size_t>(token) < vocabularySize) logits[static_cast<std::size_t>(token)] = 1.0f;
        return logits;
    });
}

ScriptedLanguageModel ScriptedLanguageModel::steps(std::vector<std::vector<float>> logits) {
    return ScriptedLanguageModel([logits = std::move(logits)](std::size_t step, std::span<const TokenId>) {
        // Without this check, size() - 1 would wrap around on an empty list.
        if (logits.empty()) return std::vector<float>{};
        return logits[std::min(step, logits.size() - 1)];
    });
}

std::unique_ptr<LanguageModelSession> ScriptedLanguageModel::startSession(const KeyValueCacheOptions& cache) {
    state_->sessions.push_back({cache, {}});
    return std::make_unique<ScriptedSession>(state_, state_->sessions.size() - 1);
}

std::vector<ScriptedLanguageModel::Session> ScriptedLanguageModel::sessions() const { return state_->sessions; }

std::unique_ptr<LanguageModel> ScriptedLanguageModelBackend::load(const std::filesystem::path& folder) {
    calls_.push_back("load " + folder.string());
    if (loadError_) std::rethrow_exception(loadError_);
    return std::make_unique<ScriptedLanguageModel>(model_);
}

void ScriptedLanguageModelBackend::setCacheLimit(std::int64_t bytes) {
    calls_.push_back("cacheLimit " + std::to_string(bytes));
}

void ScriptedLanguageModelBackend::clearCache() { calls_.push_back("clearCache"); }

}  // namespace tovira
