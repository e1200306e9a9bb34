#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "llm/tokenizer_normalizer.h"
#include "platform/tokenizer.h"

namespace tovira {

// One of the "added_tokens" of a tokenizer.json: a text that is always its
// own token, found in the input before the model sees it.
struct AddedToken {
    TokenId id = 0;
    std::string content;
    // Only as a whole word: not with a letter, digit or "_" beside it.
    bool singleWord = false;
    // Takes in the white space on its left or right.
    bool leftStrip = false;
    bool rightStrip = false;
    // Found in the normalized text rather than in the input as it is.
    bool normalized = false;
    // A control token (turn markers, beginning and end of sequence), left
    // out of decoding on request and never read out of untrusted text.
    bool special = false;
};

// The added tokens of a tokenizer and the cutting of text at them, the
// leftmost and then longest match first.
class AddedVocabulary {
public:
    // Throws TokenizerError for a malformed list. The tokens found in
    // normalized text are looked for as `normalizer` writes them.
    static AddedVocabulary fromJson(const Json& addedTokens, const TokenizerNormalizer& normalizer);

    // A stretch of cut text: an added token or text for the model, as a byte range.
    struct Piece {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::optional<TokenId> token;
    };
    // Cuts `text` at the added tokens that are `normalized` (or are not). A
    // special token is not found where any byte of its content is marked in
    // `untrusted` (one flag a byte of `text`; empty marks nothing).
    std::vector<Piece> split(std::string_view text, bool normalized, const std::vector<bool>& untrusted) const;

    const AddedToken* token(TokenId id) const;
    std::optional<TokenId> idOf(std::string_view content) const;
    bool isSpecial(TokenId id) const;
    bool empty() const { return tokens_.empty(); }

private:
    struct Node {
        std::unordered_map<unsigned char, int> children;
        // The token that ends here, as an index into tokens_.
        int token = -1;
    };
    struct Trie {
        std::vector<Node> nodes{Node{}};
        std::array<int, 256> roots{};
        void insert(std::string_view content, int token);
    };

    std::vector<AddedToken> tokens_;
    std::unordered_map<TokenId, std::size_t> byId_;
    std::unordered_map<std::string, std::size_t> byContent_;
    Trie raw_;
    Trie normalized_;
};

}  // namespace tovira
