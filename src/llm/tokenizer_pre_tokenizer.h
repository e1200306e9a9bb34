#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "llm/tokenizer_pattern.h"

namespace tovira {

// The "pre_tokenizer" of a tokenizer.json: cuts normalized text into the
// words that the model then encodes one by one. Kinds: Metaspace (spaces as
// "▁", a word before each), ByteLevel (bytes written in the byte-level
// alphabet, cut at the GPT-2 word pattern), Split (at a pattern, with the
// matches removed, isolated or merged into a neighbour) and a Sequence of
// them.
class TokenizerPreTokenizer {
public:
    // Null keeps each text one word. Throws TokenizerError for a malformed
    // pre-tokenizer, and for an unknown kind when `strict` (else it is left out).
    static TokenizerPreTokenizer fromJson(const Json& preTokenizer, bool strict);

    // The words of `text`, appended to `words`. `atStart` says that the text
    // begins the whole input (Metaspace's "first" scheme puts its space only there).
    void split(std::string_view text, bool atStart, std::vector<std::string>& words) const;

private:
    enum class Kind { metaspace, byteLevel, split };
    enum class Prepend { always, first, never };
    enum class Behavior { removed, isolated, mergedWithPrevious, mergedWithNext, contiguous };
    struct Step {
        Kind kind;
        std::string replacement;
        Prepend prepend = Prepend::always;
        bool splits = true;
        bool addPrefixSpace = false;
        std::optional<TokenizerPattern> pattern;
        Behavior behavior = Behavior::isolated;
        bool invert = false;
    };
    struct Piece {
        std::string text;
        bool atStart;
    };

    void add(const Json& preTokenizer, bool strict);
    static void apply(const Step& step, Piece piece, std::vector<Piece>& out);
    static void cut(std::string_view text, bool atStart, const std::vector<TextRange>& matches, Behavior behavior,
                    bool invert, std::vector<Piece>& out);

    std::vector<Step> steps_;
};

}  // namespace tovira
