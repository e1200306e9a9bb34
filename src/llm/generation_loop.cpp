/*
 * Runs greedy decoding one step at a time and hands the caller text events followed by one
 * completion. Each step feeds the session, picks a token, turns it into text and passes that text
 * through a filter that cuts at stop strings. Events wait in a queue, so a single step may yield
 * no event, or text together with the completion. Once the completion has been taken, further
 * calls return nothing.
 */
#include "llm/generation_loop.h"

#include <cmath>
#include <unordered_set>

#include "platform/llm_runtime_error.h"

namespace tovira {

GenerationLoop::GenerationLoop(const RuntimeTokenizer& tokenizer, std::unique_ptr<LanguageModelSession> session,
                               std::set<TokenId> endTokens, std::vector<TokenId> prompt, GenerateParameters parameters,
                               CancelToken cancel)
    : tokenizer_(tokenizer),
      session_(std::move(session)),
      endTokens_(std::move(endTokens)),
      parameters_(std::move(parameters)),
      cancel_(std::move(cancel)),
      detokenizer_(tokenizer_),
      promptTokenCount_(prompt.size()),
      tokens_(prompt),
      input_(std::move(prompt)) {
    if (parameters_.temperature != 0) {
        throw LlmRuntimeError::unsupportedParameters("temperature " + std::to_string(parameters_.temperature) +
                                                     ": only greedy decoding (temperature 0) is available");
    }
    if (parameters_.repetitionPenalty && !(*parameters_.repetitionPenalty > 0)) {
        throw LlmRuntimeError::unsupportedParameters("a repetition penalty must be above 0");
    }
    // An empty stop string would match at once, and the length arithmetic in deliver would wrap
    // below zero, so these are dropped here.
    std::erase_if(parameters_.stopStrings, [](const std::string& stop) { return stop.empty(); });
}

std::optional<GenerationEvent> GenerationLoop::next() {
    while (queued_.empty()) {
        if (finished_) return std::nullopt;
        // Cancellation is looked at once per token, before the forward pass; a pass under way runs
        // to its end.
        if (cancel_.isCancelled()) {
            queued_.push_back(finish(GenerationStopReason::cancelled));
            break;
        }
        if (parameters_.maxTokens && static_cast<std::int64_t>(generated_) >= *parameters_.maxTokens) {
            // Text still held back must go out before the completion. It can itself complete a
            // stop string, in which case the reason is stop and not length.
            const bool stopped = deliver(detokenizer_.finish(), true);
            queued_.push_back(finish(stopped ? GenerationStopReason::stop : GenerationStopReason::length));
            break;
        }
        // The first pass takes the whole prompt and each later one just the newest token, so the
        // session has to remember what came before.
        const TokenId token = choose(session_->forward(input_));
        // An end token is neither counted nor turned into text.
        if (endTokens_.contains(token)) {
            deliver(detokenizer_.finish(), true);
            queued_.push_back(finish(GenerationStopReason::stop));
            break;
        }
        ++generated_;
        tokens_.push_back(token);
        input_.assign(1, token);
        // Text is queued ahead of the completion. If all of it is held back, the queue stays empty
        // and the loop decodes another token.
        if (deliver(detokenizer_.add(token), false)) queued_.push_back(finish(GenerationStopReason::stop));
    }
    GenerationEvent event = std::move(queued_.front());
    queued_.pop_front();
    return event;
}

TokenId GenerationLoop::choose(std::vector<float> logits) const {
    if (logits.empty()) throw LlmRuntimeError::invalidModelOutput("the forward pass returned no logits");
    if (parameters_.repetitionPenalty && *parameters_.repetitionPenalty != 1 && parameters_.repetitionContextSize > 0) {
        const float penalty = *parameters_.repetitionPenalty;
        // The window covers the latest tokens, prompt included, and shrinks to what exists.
        const std::size_t context = std::min(tokens_.size(), static_cast<std::size_t>(parameters_.repetitionContextSize));
        std::unordered_set<TokenId> seen;
        for (std::size_t i = tokens_.size() - context; i < tokens_.size(); ++i) {
            const TokenId token = tokens_[i];
            if (token < 0 || static_cast<std::size_t>(token) >= logits.size() || !seen.insert(token).second) continue;
            float& logit = logits[static_cast<std::size_t>(token)];
            // Both branches lower the logit for a penalty above 1: with 2, a logit of 3 becomes
            // 1.5 and one of -3 becomes -6. The seen set applies this once per token, however
            // often it occurs.
            logit = logit < 0 ? logit * penalty : logit / penalty;
        }
    }
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < logits.size(); ++i) {
        if (std::isnan(logits[i])) continue;
        // The strict comparison gives ties to the lowest token id.
        if (!best || logits[i] > logits[*best]) best = i;
    }
    if (!best) throw LlmRuntimeError::invalidModelOutput("every logit is NaN");
    return static_cast<TokenId>(*best);
}

// Returns true when a stop string was found; the text before it is queued and the rest dropped.
// The earliest match among all stop strings wins.
bool GenerationLoop::deliver(std::string text, bool final) {
    held_ += text;
    std::size_t stopAt = std::string::npos;
    for (const std::string& stop : parameters_.stopStrings) stopAt = std::min(stopAt, held_.find(stop));
    if (stopAt != std::string::npos) {
        held_.resize(stopAt);
        if (!held_.empty()) queued_.emplace_back(std::move(held_));
        held_.clear();
        return true;
    }
    // The longest end of the held text that begins some stop text stays
    // held; the rest can go.
    std::size_t keep = 0;
    if (!final) {
        for (const std::string& stop : parameters_.stopStrings) {
            // With the stop string "END" and "abcEN" held, the last two characters match its
            // start, so "abc" goes out and "EN" waits. Lengths stop at one below the full string,
            // as a full match was handled above.
            for (std::size_t length = std::min(stop.size() - 1, held_.size()); length > keep; --length) {
                if (held_.compare(held_.size() - length, length, stop, 0, length) == 0) {
                    keep = length;
                    break;
                }
            }
        }
    }
    if (held_.size() > keep) {
        queued_.emplace_back(held_.substr(0, held_.size() - keep));
        held_.erase(0, held_.size() - keep);
    }
    return false;
}

GenerationEvent GenerationLoop::finish(GenerationStopReason reason) {
    finished_ = true;
    // Text still held is discarded here, so callers that want it delivered flush it first;
    // cancelling does not.
    held_.clear();
    return GenerationCompletion{reason, promptTokenCount_, generated_};
}

}  // namespace tovira
