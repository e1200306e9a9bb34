#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/cancel_token.h"
#include "platform/language_model.h"
#include "llm/streaming_detokenizer.h"
#include "platform/llm_runtime.h"

namespace tovira {

// One generation over a language model's forward pass: the prompt is fed
// once, then each step takes the most likely next token (greedy decoding),
// after the repetition penalty has lowered the tokens of the recent context,
// and feeds it back. It ends at an end-of-sequence token or a stop text
// (stop), after maxTokens tokens (length) or when cancelled (cancelled),
// delivering the answer's text as it grows.
class GenerationLoop final : public GenerationStream {
public:
    // `tokenizer` must outlive the loop. Throws LlmRuntimeError
    // (unsupportedParameters) for a temperature other than 0 or a
    // repetition penalty that is not positive.
    GenerationLoop(const RuntimeTokenizer& tokenizer, std::unique_ptr<LanguageModelSession> session,
                   std::set<TokenId> endTokens, std::vector<TokenId> prompt, GenerateParameters parameters,
                   CancelToken cancel);

    std::optional<GenerationEvent> next() override;

private:
    TokenId choose(std::vector<float> logits) const;
    // Adds newly decoded text; the part that can no longer turn into a stop
    // text is queued. True when a stop text ended the answer.
    bool deliver(std::string text, bool final);
    GenerationEvent finish(GenerationStopReason reason);

    const RuntimeTokenizer& tokenizer_;
    std::unique_ptr<LanguageModelSession> session_;
    std::set<TokenId> endTokens_;
    GenerateParameters parameters_;
    CancelToken cancel_;
    StreamingDetokenizer detokenizer_;
    std::size_t promptTokenCount_;
    // The prompt and the tokens generated so far, for the penalty's context.
    std::vector<TokenId> tokens_;
    // What the model is fed next: the prompt, then each chosen token.
    std::vector<TokenId> input_;
    std::size_t generated_ = 0;
    // Text not yet delivered because it may begin a stop text.
    std::string held_;
    std::deque<GenerationEvent> queued_;
    bool finished_ = false;
};

}  // namespace tovira
