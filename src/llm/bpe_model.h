#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "platform/tokenizer.h"

namespace tovira {

// The byte-pair-encoding model of a tokenizer.json ("model": {"type":
// "BPE", …}): a word starts as its characters (a character missing from the
// vocabulary as its bytes' tokens "<0xXX>" with byte fallback, else as the
// unknown token) and adjacent tokens are merged, the pair of the lowest merge
// rank first and the leftmost of equal ones, until no pair has a merge.
class BpeModel {
public:
    // Throws TokenizerError (invalidFile, unsupportedComponent for a model of
    // another type).
    static BpeModel fromJson(const Json& model);

    // The tokens of one word, appended to `tokens`.
    void tokenize(std::string_view word, std::vector<TokenId>& tokens) const;

    std::optional<TokenId> tokenToId(std::string_view token) const;
    const std::string* idToToken(TokenId id) const;
    const std::optional<std::string>& unknownToken() const { return unknownToken_; }

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Merge {
        std::uint32_t rank;
        TokenId merged;
    };
    static std::uint64_t pairKey(TokenId left, TokenId right) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) | static_cast<std::uint32_t>(right);
    }

    // The word's first tokens, one or more a character.
    void initialSymbols(std::string_view word, std::vector<TokenId>& symbols) const;
    void merge(std::vector<TokenId>& symbols) const;

    std::unordered_map<std::string, TokenId, TextHash, std::equal_to<>> vocabulary_;
    std::unordered_map<TokenId, std::string> tokens_;
    std::unordered_map<std::uint64_t, Merge> merges_;
    std::array<std::optional<TokenId>, 256> byteTokens_{};
    std::optional<std::string> unknownToken_;
    std::optional<TokenId> unknownId_;
    bool byteFallback_ = false;
    bool fuseUnknown_ = false;
    bool ignoreMerges_ = false;
    std::string continuingSubwordPrefix_;
    std::string endOfWordSuffix_;
};

}  // namespace tovira
