/*
 * Reduces a post-processor to two lists of ids, one for the front of a text and one for its end.
 * Reading the JSON fills both lists, going into Sequences by recursion; wrapping a token list
 * later needs only the lists. before_ grows at its end and after_ at its start, so the tokens of a
 * later part stand nearer the text than those of an earlier one.
 */
#include "llm/token_post_processor.h"

#include <limits>
#include <string>

#include "llm/tokenizer_component.h"
#include "platform/tokenizer_error.h"

namespace tovira {
namespace {

// The range is checked before the cast, so a negative or too large number is refused and cannot
// wrap round to another id.
TokenId tokenId(const Json& value) {
    if (!value.isInteger() || value.asInt() < 0 || value.asInt() > std::numeric_limits<TokenId>::max()) {
        throw TokenizerError::invalidFile(tokenizerFile, "a post-processor token id is not one");
    }
    return static_cast<TokenId>(value.asInt());
}

// A [text, id] pair of BertProcessing and RobertaProcessing.
TokenId pairId(const Json& processor, std::string_view key) {
    const Json* pair = processor.find(key);
    if (!pair || !pair->isArray() || pair->asArray().size() != 2) {
        throw TokenizerError::invalidFile(tokenizerFile, "a post-processor lacks its " + std::string(key) + " token");
    }
    // Only the id counts; the text at index 0 is not looked at.
    return tokenId(pair->asArray()[1]);
}

}  // namespace

TokenPostProcessor TokenPostProcessor::fromJson(const Json& processor, bool strict) {
    TokenPostProcessor result;
    // Null leaves both lists empty, and addSpecialTokens then changes nothing.
    if (!processor.isNull()) result.add(processor, strict);
    return result;
}

TokenPostProcessor TokenPostProcessor::around(std::vector<TokenId> before, std::vector<TokenId> after) {
    TokenPostProcessor result;
    result.before_ = std::move(before);
    result.after_ = std::move(after);
    return result;
}

void TokenPostProcessor::add(const Json& processor, bool strict) {
    const std::string& kind = componentType(processor, "post-processor");
    if (kind == "Sequence") {
        for (const Json& part : sequenceParts(processor, "processors", "post-processor")) add(part, strict);
    } else if (kind == "ByteLevel") {
        // It only trims the offsets of tokens, which ids do not carry.
    } else if (kind == "BertProcessing" || kind == "RobertaProcessing") {
        // Pairs nest: a part with ids 1 and 2 followed by one with 3 and 4 gives 1 3 text 4 2.
        before_.push_back(pairId(processor, "cls"));
        after_.insert(after_.begin(), pairId(processor, "sep"));
    } else if (kind == "TemplateProcessing") {
        const Json* single = processor.find("single");
        const Json* specials = processor.find("special_tokens");
        if (!single || !single->isArray()) throw TokenizerError::invalidFile(tokenizerFile, "a template has no single form");
        // The template's ids are first gathered in reading order and then inserted as a block.
        // Putting them at the front of after_ one by one would reverse them.
        std::vector<TokenId> before;
        std::vector<TokenId> after;
        // The Sequence item marks the place of the text: ids read before it go in front, ids read
        // after it go behind. A template without one puts all its ids in front.
        bool sequenceSeen = false;
        for (const Json& item : single->asArray()) {
            if (item.find("Sequence")) {
                sequenceSeen = true;
                continue;
            }
            const Json* special = item.find("SpecialToken");
            const Json* name = special ? special->find("id") : nullptr;
            if (!name || !name->isString()) throw TokenizerError::invalidFile(tokenizerFile, "a template item is not understood");
            const Json* entry = specials ? specials->find(name->asString()) : nullptr;
            const Json* ids = entry ? entry->find("ids") : nullptr;
            if (!ids || !ids->isArray()) {
                throw TokenizerError::invalidFile(tokenizerFile, "the template's token " + name->asString() + " has no ids");
            }
            // One special token may stand for several ids; they stay together, in their order, on
            // the same side.
            for (const Json& id : ids->asArray()) (sequenceSeen ? after : before).push_back(tokenId(id));
        }
        before_.insert(before_.end(), before.begin(), before.end());
        after_.insert(after_.begin(), after.begin(), after.end());
    } else if (strict) {
        throw TokenizerError::unsupportedComponent(tokenizerFile, "post-processor " + kind);
    }
}

void TokenPostProcessor::addSpecialTokens(std::vector<TokenId>& tokens) const {
    // The list is changed in place, so a second call would wrap it again.
    tokens.insert(tokens.begin(), before_.begin(), before_.end());
    tokens.insert(tokens.end(), after_.begin(), after_.end());
}

}  // namespace tovira
