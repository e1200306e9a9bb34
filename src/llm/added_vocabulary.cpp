/*
 * Finds a tokenizer's added tokens in text. fromJson reads the list once and files each token in
 * one of two byte tries, by whether it is matched in normalized or in raw text; split then walks
 * the trie asked for and cuts the text into token and plain pieces. The tries and both lookup maps
 * hold positions in tokens_, not token ids, so that list must keep its order.
 */
#include "llm/added_vocabulary.h"

#include <limits>

#include "base/text.h"
#include "llm/utf8_reader.h"
#include "llm/tokenizer_component.h"
#include "platform/tokenizer_error.h"

namespace tovira {
namespace {

bool isWordCharacter(char32_t c) { return c == U'_' || Text::isAlphanumeric(c); }

}  // namespace

// The content must not be empty, since its first byte picks the root. Index 0 means "no node" here
// and in split, so it must already be taken before the first insert.
void AddedVocabulary::Trie::insert(std::string_view content, int token) {
    int node = roots[static_cast<unsigned char>(content[0])];
    if (node == 0) {
        node = static_cast<int>(nodes.size());
        nodes.emplace_back();
        roots[static_cast<unsigned char>(content[0])] = node;
    }
    for (std::size_t i = 1; i < content.size(); ++i) {
        const auto byte = static_cast<unsigned char>(content[i]);
        const auto found = nodes[node].children.find(byte);
        if (found != nodes[node].children.end()) {
            node = found->second;
            continue;
        }
        // Nodes are named by index and looked up again after the list grows, because growing may
        // move them.
        const int child = static_cast<int>(nodes.size());
        nodes.emplace_back();
        nodes[node].children.emplace(byte, child);
        node = child;
    }
    // Different contents can normalize to the same bytes; the first one inserted keeps the node.
    if (nodes[node].token < 0) nodes[node].token = token;
}

AddedVocabulary AddedVocabulary::fromJson(const Json& addedTokens, const TokenizerNormalizer& normalizer) {
    AddedVocabulary result;
    if (addedTokens.isNull()) return result;
    if (!addedTokens.isArray()) throw TokenizerError::invalidFile(tokenizerFile, "added_tokens is not a list");
    for (const Json& entry : addedTokens.asArray()) {
        const Json* id = entry.find("id");
        const Json* content = entry.find("content");
        // The range is checked before the id is narrowed to TokenId, and empty content is refused
        // because the trie needs a first byte.
        if (!id || !id->isInteger() || id->asInt() < 0 || id->asInt() > std::numeric_limits<TokenId>::max() ||
            !content || !content->isString() || content->asString().empty()) {
            throw TokenizerError::invalidFile(tokenizerFile, "an added token lacks its id or content");
        }
        AddedToken token;
        token.id = static_cast<TokenId>(id->asInt());
        token.content = content->asString();
        token.special = componentFlag(entry, "special", false);
        token.singleWord = componentFlag(entry, "single_word", false);
        token.leftStrip = componentFlag(entry, "lstrip", false);
        token.rightStrip = componentFlag(entry, "rstrip", false);
        // The default depends on special, which must be read first: an entry with neither flag is
        // matched in normalized text, a special one in raw text.
        token.normalized = componentFlag(entry, "normalized", !token.special);
        // A repeated content or a repeated id drops the whole entry, so the first one listed wins.
        if (result.byContent_.contains(token.content) || result.byId_.contains(token.id)) continue;
        const std::size_t index = result.tokens_.size();
        result.byContent_.emplace(token.content, index);
        result.byId_.emplace(token.id, index);
        if (token.normalized) {
            const std::string normalized = normalizer.normalize(token.content);
            // A token whose content normalizes to nothing is never matched in text, but stays
            // reachable by id and by content.
            if (!normalized.empty()) result.normalized_.insert(normalized, static_cast<int>(index));
        } else {
            result.raw_.insert(token.content, static_cast<int>(index));
        }
        result.tokens_.push_back(std::move(token));
    }
    return result;
}

const AddedToken* AddedVocabulary::token(TokenId id) const {
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : &tokens_[found->second];
}

std::optional<TokenId> AddedVocabulary::idOf(std::string_view content) const {
    const auto found = byContent_.find(std::string(content));
    if (found == byContent_.end()) return std::nullopt;
    return tokens_[found->second].id;
}

bool AddedVocabulary::isSpecial(TokenId id) const {
    const AddedToken* found = token(id);
    return found && found->special;
}

// The leftmost match wins, and at one place the longest. The pieces are byte ranges that cover the
// text in order without gaps: with a plain token "<a>", "x<a>y" gives 0-1 as text, 1-4 as the
// token and 4-5 as text. An empty text gives no pieces.
std::vector<AddedVocabulary::Piece> AddedVocabulary::split(std::string_view text, bool normalized,
                                                          const std::vector<bool>& untrusted) const {
    const Trie& trie = normalized ? normalized_ : raw_;
    // When given, untrusted needs a flag for each byte of the text; one flagged byte is enough to
    // rule out a special token.
    const auto trusted = [&](std::size_t begin, std::size_t end) {
        if (untrusted.empty()) return true;
        for (std::size_t i = begin; i < end; ++i) {
            if (untrusted[i]) return false;
        }
        return true;
    };

    std::vector<Piece> pieces;
    std::size_t textStart = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        int node = trie.roots[static_cast<unsigned char>(text[at])];
        int best = -1;
        std::size_t bestEnd = at;
        for (std::size_t end = at + 1; node != 0;) {
            const int index = trie.nodes[node].token;
            // The walk goes on after a match to look for a longer one. A special token over
            // untrusted bytes is passed by, while a shorter match already found stands.
            if (index >= 0 && (!tokens_[index].special || trusted(at, end))) {
                best = index;
                bestEnd = end;
            }
            if (end == text.size()) break;
            const auto child = trie.nodes[node].children.find(static_cast<unsigned char>(text[end]));
            node = child == trie.nodes[node].children.end() ? 0 : child->second;
            ++end;
        }
        if (best < 0) {
            ++at;
            continue;
        }
        const AddedToken& token = tokens_[best];
        // Only the longest match is tested for word edges; if it fails, no shorter one is tried
        // here. A single-word "cat" is thus not found in "cats".
        if (token.singleWord) {
            const bool wordBefore = at > 0 && isWordCharacter(utf8::previous(text, at));
            std::size_t after = bestEnd;
            const bool wordAfter = bestEnd < text.size() && isWordCharacter(utf8::next(text, after));
            if (wordBefore || wordAfter) {
                ++at;
                continue;
            }
        }
        std::size_t begin = at;
        std::size_t end = bestEnd;
        if (token.leftStrip) {
            // White space joins the token's piece, but never reaches back into a piece already
            // given out.
            while (begin > textStart) {
                // Steps back over UTF-8 continuation bytes to the start of the character: for the
                // three bytes E3 80 80, from begin - 1 to begin - 3.
                std::size_t back = begin - 1;
                while (back > textStart && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
                if (!Text::isWhitespaceOrNewline(utf8::previous(text, begin))) break;
                begin = back;
            }
        }
        if (token.rightStrip) {
            while (end < text.size()) {
                std::size_t after = end;
                if (!Text::isWhitespaceOrNewline(utf8::next(text, after))) break;
                end = after;
            }
        }
        if (begin > textStart) pieces.push_back({textStart, begin, std::nullopt});
        pieces.push_back({begin, end, token.id});
        // The scan resumes after any white space taken on the right, so the next token cannot
        // claim it again.
        textStart = at = end;
    }
    if (textStart < text.size()) pieces.push_back({textStart, text.size(), std::nullopt});
    return pieces;
}

}  // namespace tovira
