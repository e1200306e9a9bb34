#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/regex.h"

namespace tovira {

// The pattern of a tokenizer component that splits or replaces text:
// {"String": "…"} for a literal text, {"Regex": "…"} for a regular expression.
class TokenizerPattern {
public:
    // Throws TokenizerError (invalidFile of `file`) for another form or a
    // pattern that does not compile.
    static TokenizerPattern fromJson(const Json& pattern, const std::string& file);

    // The non-overlapping matches, left to right. An empty literal matches nowhere.
    std::vector<TextRange> matches(std::string_view text) const;
    // Every match replaced by `content`, taken literally.
    std::string replacingAll(std::string_view text, std::string_view content) const;

private:
    std::string literal_;
    std::shared_ptr<const Regex> regex_;
};

}  // namespace tovira
