#pragma once

#include <vector>

#include "base/json.h"
#include "platform/tokenizer.h"

namespace tovira {

// The "post_processor" of a tokenizer.json, for a single text: the special
// tokens put before and after it when special tokens are added. Kinds:
// TemplateProcessing, BertProcessing and RobertaProcessing (a class token
// before, a separator after), ByteLevel (nothing to add) and a Sequence of them.
class TokenPostProcessor {
public:
    // Throws TokenizerError for a malformed processor, and for an unknown
    // kind when `strict` (else it is left out).
    static TokenPostProcessor fromJson(const Json& processor, bool strict);
    // For a tokenizer without one: the given tokens around the text.
    static TokenPostProcessor around(std::vector<TokenId> before, std::vector<TokenId> after);

    void addSpecialTokens(std::vector<TokenId>& tokens) const;

private:
    void add(const Json& processor, bool strict);

    std::vector<TokenId> before_;
    std::vector<TokenId> after_;
};

}  // namespace tovira
