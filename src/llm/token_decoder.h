#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "llm/tokenizer_pattern.h"

namespace tovira {

// The "decoder" of a tokenizer.json: turns the texts of tokens back into the
// text they encode. Kinds: Replace, ByteFallback ("<0xXX>" tokens to their
// bytes), Fuse (one text of all), Strip (characters off each token's ends),
// ByteLevel (the byte-level alphabet back to bytes), Metaspace ("▁" back to
// spaces) and a Sequence of them.
class TokenDecoder {
public:
    // Null joins the tokens with spaces. Throws TokenizerError for a malformed
    // decoder, and for an unknown kind when `strict` (else it is left out).
    static TokenDecoder fromJson(const Json& decoder, bool strict);

    // The text of the tokens. Bytes that do not form UTF-8 come out as U+FFFD.
    std::string decode(std::vector<std::string> tokens) const;

private:
    enum class Kind { replace, byteFallback, fuse, strip, byteLevel, metaspace };
    struct Step {
        Kind kind;
        std::optional<TokenizerPattern> pattern;
        std::string content;
        int start = 0;
        int stop = 0;
        bool prependsSpace = true;
    };

    void add(const Json& decoder, bool strict);
    static void apply(const Step& step, std::vector<std::string>& tokens);

    bool joinsWithSpaces_ = false;
    std::vector<Step> steps_;
};

}  // namespace tovira
