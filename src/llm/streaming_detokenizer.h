#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/llm_runtime.h"

namespace tovira {

// Turns tokens into text one token at a time, as they are generated. Each
// new piece is the difference between decoding the last few tokens with and
// without the new one, so that what the decoder does at a text's start (a
// leading space dropped) and a character spread over several byte tokens
// both come out right; a piece is held back while it ends inside a character.
class StreamingDetokenizer {
public:
    // `tokenizer` must outlive the detokenizer.
    explicit StreamingDetokenizer(const RuntimeTokenizer& tokenizer) : tokenizer_(tokenizer) {}

    // The text that `token` completes; empty while it waits for more.
    std::string add(TokenId token);
    // What is still held back, once no token follows (a character left
    // unfinished comes out as U+FFFD).
    std::string finish();

private:
    std::string newText(bool final);

    const RuntimeTokenizer& tokenizer_;
    std::vector<TokenId> tokens_;
    // Decoding starts at prefixOffset_; the tokens before readOffset_ have
    // been delivered.
    std::size_t prefixOffset_ = 0;
    std::size_t readOffset_ = 0;
};

}  // namespace tovira
