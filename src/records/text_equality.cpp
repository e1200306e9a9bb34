#include "records/text_equality.h"

#include <algorithm>

#include "base/text.h"

namespace tovira {

bool sameText(std::string_view a, std::string_view b) { return Text::canonicallyEquivalent(a, b); }

bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return sameText(*a, *b);
}

bool sameTextList(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return sameText(x, y); });
}

bool sameOptionalTextList(const std::optional<std::vector<std::string>>& a,
                          const std::optional<std::vector<std::string>>& b) {
    if (!a || !b) return !a && !b;
    return sameTextList(*a, *b);
}

bool sameTextMap(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        // Keys are almost always spelled alike (decimal segment ids); the
        // scan is for the rare key written in another normalization form.
        auto match = b.find(key);
        if (match == b.end()) {
            // Named apart: a lambda may not capture a structured binding under every compiler (clang 14).
            const std::string_view wanted = key;
            match = std::find_if(b.begin(), b.end(), [&](const auto& entry) { return sameText(entry.first, wanted); });
        }
        if (match == b.end() || !sameText(match->second, value)) return false;
    }
    return true;
}

}  // namespace tovira
