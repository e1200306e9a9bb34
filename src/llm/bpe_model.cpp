/*
 * Builds a byte-pair-encoding model from the "model" object of a tokenizer.json and turns single
 * words into token ids. Loading fills the two vocabulary maps first, because the unknown token,
 * the merges and the byte tokens are looked up in them. Tokenizing a word then takes two steps
 * over one list of ids: initialSymbols writes the ids of its characters, and merge shrinks that
 * list in place. After loading, the tables are only read, by const methods.
 */
#include "llm/bpe_model.h"

#include <cstdio>
#include <limits>
#include <queue>

#include "llm/utf8_reader.h"
#include "llm/tokenizer_component.h"
#include "platform/tokenizer_error.h"

namespace tovira {
namespace {

std::optional<std::string> optionalText(const Json& model, std::string_view key) {
    const Json* value = model.find(key);
    if (!value || value->isNull()) return std::nullopt;
    if (!value->isString()) throw TokenizerError::invalidFile(tokenizerFile, "model." + std::string(key) + " is not a text");
    return value->asString();
}

TokenId tokenIdOf(const Json& value, const std::string& token) {
    if (!value.isInteger() || value.asInt() < 0 || value.asInt() > std::numeric_limits<TokenId>::max()) {
        throw TokenizerError::invalidFile(tokenizerFile, "the id of \"" + token + "\" is not a token id");
    }
    return static_cast<TokenId>(value.asInt());
}

// A merge is written "left right" in older files and ["left", "right"] in newer ones.
std::pair<std::string, std::string> mergePair(const Json& merge) {
    if (merge.isString()) {
        const std::string& text = merge.asString();
        const std::size_t space = text.find(' ');
        // Exactly one space is accepted: "a b" gives "a" and "b", while "ab" and "a b c" are
        // refused.
        if (space == std::string::npos || text.find(' ', space + 1) != std::string::npos) {
            throw TokenizerError::invalidFile(tokenizerFile, "the merge \"" + text + "\" is not two tokens");
        }
        return {text.substr(0, space), text.substr(space + 1)};
    }
    if (merge.isArray() && merge.asArray().size() == 2 && merge.asArray()[0].isString() &&
        merge.asArray()[1].isString()) {
        return {merge.asArray()[0].asString(), merge.asArray()[1].asString()};
    }
    throw TokenizerError::invalidFile(tokenizerFile, "a merge is neither a text nor a pair of texts");
}

}  // namespace

BpeModel BpeModel::fromJson(const Json& model) {
    if (!model.isObject()) throw TokenizerError::invalidFile(tokenizerFile, "there is no model");
    if (const Json* type = model.find("type"); type && !(type->isString() && type->asString() == "BPE")) {
        throw TokenizerError::unsupportedComponent(tokenizerFile, "model " + (type->isString() ? type->asString() : "?"));
    }
    BpeModel result;
    const Json* vocabulary = model.find("vocab");
    if (!vocabulary || !vocabulary->isObject() || vocabulary->asObject().empty()) {
        throw TokenizerError::invalidFile(tokenizerFile, "the model has no vocabulary");
    }
    result.vocabulary_.reserve(vocabulary->asObject().size());
    for (const auto& [token, value] : vocabulary->asObject()) {
        const TokenId id = tokenIdOf(value, token);
        // emplace keeps what is there, so if two tokens share an id, both encode to it but it
        // decodes to the one met first.
        result.vocabulary_.emplace(token, id);
        result.tokens_.emplace(id, token);
    }

    result.continuingSubwordPrefix_ = optionalText(model, "continuing_subword_prefix").value_or("");
    result.endOfWordSuffix_ = optionalText(model, "end_of_word_suffix").value_or("");
    result.byteFallback_ = componentFlag(model, "byte_fallback", false);
    result.fuseUnknown_ = componentFlag(model, "fuse_unk", false);
    result.ignoreMerges_ = componentFlag(model, "ignore_merges", false);
    result.unknownToken_ = optionalText(model, "unk_token");
    // If the vocabulary lacks this text, unknownId_ stays empty and initialSymbols drops the
    // characters it cannot map, as if no unknown token were named.
    if (result.unknownToken_) result.unknownId_ = result.tokenToId(*result.unknownToken_);

    const Json* merges = model.find("merges");
    if (merges && !merges->isNull()) {
        if (!merges->isArray()) throw TokenizerError::invalidFile(tokenizerFile, "the merges are not a list");
        const std::size_t prefixSize = result.continuingSubwordPrefix_.size();
        std::uint32_t rank = 0;
        result.merges_.reserve(merges->asArray().size());
        for (const Json& merge : merges->asArray()) {
            const auto [left, right] = mergePair(merge);
            const auto leftId = result.tokenToId(left);
            const auto rightId = result.tokenToId(right);
            // The right half of a merge carries the continuing prefix; the merged token has it once.
            const std::string merged =
                left + (prefixSize > 0 && right.starts_with(result.continuingSubwordPrefix_) ? right.substr(prefixSize)
                                                                                             : right);
            // With the prefix "##", the halves "un" and "##do" merge to "undo", not "un##do".
            const auto mergedId = result.tokenToId(merged);
            if (!leftId || !rightId || !mergedId) {
                throw TokenizerError::invalidFile(tokenizerFile, "the merge \"" + left + " " + right + "\" leaves the vocabulary");
            }
            // The first of two merges of one pair is the one that counts.
            result.merges_.emplace(pairKey(*leftId, *rightId), Merge{rank++, *mergedId});
        }
    }
    if (result.byteFallback_) {
        for (int byte = 0; byte < 256; ++byte) {
            char name[7];
            // Six characters and the closing zero fill the buffer: byte 10 becomes "<0x0A>". A
            // name the vocabulary lacks leaves its entry empty, which initialSymbols checks for.
            std::snprintf(name, sizeof name, "<0x%02X>", byte);
            result.byteTokens_[byte] = result.tokenToId(name);
        }
    }
    return result;
}

std::optional<TokenId> BpeModel::tokenToId(std::string_view token) const {
    const auto found = vocabulary_.find(token);
    if (found == vocabulary_.end()) return std::nullopt;
    return found->second;
}

const std::string* BpeModel::idToToken(TokenId id) const {
    const auto found = tokens_.find(id);
    return found == tokens_.end() ? nullptr : &found->second;
}

void BpeModel::tokenize(std::string_view word, std::vector<TokenId>& tokens) const {
    if (word.empty()) return;
    // Despite its name, the flag does not turn merging off: a word that is itself a token is taken
    // whole, and any other word is still merged as usual.
    if (ignoreMerges_) {
        if (const auto whole = tokenToId(word)) {
            tokens.push_back(*whole);
            return;
        }
    }
    std::vector<TokenId> symbols;
    initialSymbols(word, symbols);
    merge(symbols);
    tokens.insert(tokens.end(), symbols.begin(), symbols.end());
}

void BpeModel::initialSymbols(std::string_view word, std::vector<TokenId>& symbols) const {
    symbols.reserve(word.size());
    bool lastWasUnknown = false;
    std::string piece;
    for (std::size_t offset = 0; offset < word.size();) {
        const std::size_t begin = offset;
        utf8::next(word, offset);
        const std::string_view character = word.substr(begin, offset - begin);
        piece.clear();
        // Prefix and suffix are part of the text looked up: with "##" and "</w>", "cat" is looked
        // up as "c", "##a" and "##t</w>". A word of one character takes the suffix alone.
        if (begin > 0) piece += continuingSubwordPrefix_;
        piece += character;
        if (offset == word.size()) piece += endOfWordSuffix_;
        if (const auto id = tokenToId(piece)) {
            symbols.push_back(*id);
            lastWasUnknown = false;
            continue;
        }
        if (byteFallback_) {
            bool complete = true;
            // The fallback is all or nothing for a character: "é" needs both "<0xC3>" and
            // "<0xA9>", or else it goes on to the unknown token. The cast matters because a plain
            // char may be negative and could not index the table.
            for (char byte : character) complete = complete && byteTokens_[static_cast<unsigned char>(byte)];
            if (complete) {
                for (char byte : character) symbols.push_back(*byteTokens_[static_cast<unsigned char>(byte)]);
                lastWasUnknown = false;
                continue;
            }
        }
        // Without an unknown token the character is left out.
        if (!unknownId_) continue;
        // With fusing, three unknown characters in a row give one id; without it, three. A
        // character that is found in between starts a new run.
        if (!(fuseUnknown_ && lastWasUnknown)) symbols.push_back(*unknownId_);
        lastWasUnknown = true;
    }
}

// For a b a b with the merges a b (rank 0) and ab ab (rank 1), the queue starts with positions 0
// and 2. Merging at 0 and then at 2 leaves ab at both; the second merge queues the pair at 0 with
// rank 1, and one abab remains.
void BpeModel::merge(std::vector<TokenId>& symbols) const {
    if (symbols.size() < 2 || merges_.empty()) return;
    // The symbols as a linked list over their first positions: a merge keeps
    // the left symbol's position, so (rank, position) orders candidates the
    // same way for the whole word, however long (a tokenizer without a
    // pre-tokenizer hands over the whole text as one word).
    const int count = static_cast<int>(symbols.size());
    std::vector<int> next(count);
    std::vector<int> previous(count);
    for (int i = 0; i < count; ++i) {
        next[i] = i + 1 < count ? i + 1 : -1;
        previous[i] = i - 1;
    }
    struct Candidate {
        std::uint32_t rank;
        int position;
        TokenId right;
        bool operator>(const Candidate& other) const {
            return rank != other.rank ? rank > other.rank : position > other.position;
        }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> candidates;
    // Queues the pair that starts at left if it has a merge. Accepts the -1 that previous holds
    // for the first symbol, and a left without a right neighbour.
    const auto consider = [&](int left) {
        if (left < 0 || next[left] < 0) return;
        const auto found = merges_.find(pairKey(symbols[left], symbols[next[left]]));
        if (found != merges_.end()) candidates.push({found->second.rank, left, symbols[next[left]]});
    };
    for (int i = 0; i + 1 < count; ++i) consider(i);
    std::vector<bool> alive(count, true);
    while (!candidates.empty()) {
        const Candidate candidate = candidates.top();
        candidates.pop();
        const int left = candidate.position;
        const int right = next[left];
        // A candidate goes stale when either of its symbols has merged since.
        if (!alive[left] || right < 0 || symbols[right] != candidate.right) continue;
        // Checking the right symbol alone is not enough. In x a b a, once a b and then x ab have
        // merged, position 0 holds xab with an a on its right again, so an old candidate for x a
        // would look valid. Since a rank belongs to one pair, an equal rank proves that the left
        // symbol is unchanged too.
        const auto found = merges_.find(pairKey(symbols[left], symbols[right]));
        if (found == merges_.end() || found->second.rank != candidate.rank) continue;
        symbols[left] = found->second.merged;
        alive[right] = false;
        next[left] = next[right];
        if (next[left] >= 0) previous[next[left]] = left;
        // Only the two pairs that touch the new symbol have changed, so only they are queued.
        // Outdated entries stay in the queue and are thrown out when popped.
        consider(previous[left]);
        consider(left);
    }
    std::size_t kept = 0;
    for (int i = 0; i < count; ++i) {
        if (alive[i]) symbols[kept++] = symbols[i];
    }
    symbols.resize(kept);
}

}  // namespace tovira
