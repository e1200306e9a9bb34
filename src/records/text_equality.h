#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// Texts in the records compare as the user reads them: canonically equivalent
// spellings ("é" precomposed, or "e" with a combining accent) are one text, so
// a title retyped on another keyboard is not a change.
bool sameText(std::string_view a, std::string_view b);
// An absent text equals only an absent one.
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b);
bool sameTextList(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool sameOptionalTextList(const std::optional<std::vector<std::string>>& a,
                          const std::optional<std::vector<std::string>>& b);
// Maps compare as sets of key and value pairs, keys and values both by
// canonical equivalence.
bool sameTextMap(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b);

}  // namespace tovira
