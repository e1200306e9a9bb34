/*
 * Holds either a literal or a compiled regex and finds or replaces its matches in text. Replacing
 * is built on the ranges that matching returns, so both forms share it.
 */
#include "llm/tokenizer_pattern.h"

#include "platform/tokenizer_error.h"

namespace tovira {

TokenizerPattern TokenizerPattern::fromJson(const Json& pattern, const std::string& file) {
    TokenizerPattern result;
    if (const Json* literal = pattern.find("String"); literal && literal->isString()) {
        result.literal_ = literal->asString();
        return result;
    }
    if (const Json* expression = pattern.find("Regex"); expression && expression->isString()) {
        try {
            // Compiling here makes a bad expression fail while the file is read, not at first use.
            // Copies of the pattern share the one regex.
            result.regex_ = std::make_shared<const Regex>(expression->asString());
        } catch (const RegexError& error) {
            throw TokenizerError::invalidFile(file, "pattern " + expression->asString() + ": " + error.what());
        }
        return result;
    }
    throw TokenizerError::invalidFile(file, "a pattern is neither a String nor a Regex");
}

std::vector<TextRange> TokenizerPattern::matches(std::string_view text) const {
    std::vector<TextRange> ranges;
    if (regex_) {
        for (const RegexMatch& match : regex_->allMatches(text)) ranges.push_back(match.range());
        return ranges;
    }
    // An empty literal would be found again at the same place without end, so it has no matches
    // and replacing leaves the text unchanged.
    if (literal_.empty()) return ranges;
    for (std::size_t at = text.find(literal_); at != std::string_view::npos; at = text.find(literal_, at)) {
        ranges.push_back({at, at + literal_.size()});
        // Going on after the whole match keeps ranges from overlapping: "aa" in "aaa" matches
        // once, from 0 to 2.
        at += literal_.size();
    }
    return ranges;
}

// The content goes in as it stands, with no group references expanded. copied is the end of the
// last match, so ranges must come in ascending order.
std::string TokenizerPattern::replacingAll(std::string_view text, std::string_view content) const {
    std::string result;
    std::size_t copied = 0;
    for (const TextRange& range : matches(text)) {
        result.append(text.substr(copied, range.begin - copied));
        result.append(content);
        copied = range.end;
    }
    result.append(text.substr(copied));
    return result;
}

}  // namespace tovira
