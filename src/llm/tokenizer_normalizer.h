#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "llm/tokenizer_pattern.h"

namespace tovira {

// The "normalizer" of a tokenizer.json: what is done to text before it is cut
// into words. Kinds: NFC, NFD, NFKC, NFKD, Lowercase, Replace, Prepend, Strip,
// StripAccents and a Sequence of them.
class TokenizerNormalizer {
public:
    // Null leaves text as it is. Throws TokenizerError for a malformed
    // normalizer, and for an unknown kind when `strict` (else it is left out).
    static TokenizerNormalizer fromJson(const Json& normalizer, bool strict);

    std::string normalize(std::string_view text) const;

private:
    enum class Kind { nfc, nfd, nfkc, nfkd, lowercase, replace, prepend, strip, stripAccents };
    struct Step {
        Kind kind;
        std::optional<TokenizerPattern> pattern;
        std::string content;
        bool left = false;
        bool right = false;
    };

    void add(const Json& normalizer, bool strict);

    std::vector<Step> steps_;
};

}  // namespace tovira
