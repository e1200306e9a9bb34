/*
 * Wraps a model so that the highest logit of each forward pass belongs to the next token of a
 * scripted answer. The backend wraps the model it loads, and that model wraps the sessions it
 * starts. They share one script, while the answer and the position in it belong to the session.
 */
#include "support/forced_answer_backend.h"

#include <limits>
#include <stdexcept>

namespace tovira::testing {
namespace {

class ForcedAnswerSession final : public LanguageModelSession {
public:
    ForcedAnswerSession(std::unique_ptr<LanguageModelSession> inner, std::shared_ptr<ForcedAnswerBackend::Script> script)
        : inner_(std::move(inner)), script_(std::move(script)) {}

    std::vector<float> forward(std::span<const TokenId> tokens) override {
        std::vector<float> logits = inner_->forward(tokens);
        if (!started_) {
            // Only the first call is taken as the prompt, so the prompt must arrive whole: each
            // forward call, the first included, uses up one answer token.
            answer_ = (*script_)(tokens);
            if (answer_.empty()) throw std::invalid_argument("a scripted answer needs at least its end token");
            started_ = true;
        }
        // With three tokens, the first three calls force indices 0, 1 and 2, and later ones stay
        // at 2. The check for an empty answer keeps size() - 1 from wrapping around.
        const TokenId forced = answer_[std::min(next_, answer_.size() - 1)];
        ++next_;
        if (forced < 0 || static_cast<std::size_t>(forced) >= logits.size()) {
            throw std::out_of_range("a scripted token is outside the model's vocabulary");
        }
        // The largest finite value stays the largest after a repetition
        // penalty divides it.
        logits[static_cast<std::size_t>(forced)] = std::numeric_limits<float>::max();
        return logits;
    }

private:
    std::unique_ptr<LanguageModelSession> inner_;
    std::shared_ptr<ForcedAnswerBackend::Script> script_;
    std::vector<TokenId> answer_;
    std::size_t next_ = 0;
    bool started_ = false;
};

class ForcedAnswerModel final : public LanguageModel {
public:
    ForcedAnswerModel(std::unique_ptr<LanguageModel> inner, std::shared_ptr<ForcedAnswerBackend::Script> script)
        : inner_(std::move(inner)), script_(std::move(script)) {}

    std::unique_ptr<LanguageModelSession> startSession(const KeyValueCacheOptions& cache) override {
        return std::make_unique<ForcedAnswerSession>(inner_->startSession(cache), script_);
    }

private:
    std::unique_ptr<LanguageModel> inner_;
    std::shared_ptr<ForcedAnswerBackend::Script> script_;
};

}  // namespace

std::unique_ptr<LanguageModel> ForcedAnswerBackend::load(const std::filesystem::path& folder) {
    return std::make_unique<ForcedAnswerModel>(inner_.load(folder), script_);
}

}  // namespace tovira::testing
