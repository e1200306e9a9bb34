#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/localized.h"
#include "base/text.h"
#include "platform/language_recognizer.h"

namespace tovira {

// The language a meeting's summary is written in, "uk" or "en", from the
// stored "summaryLanguage" setting: "uk" and "en" stand; anything else
// (absent, "auto", "EN") follows the conversation, whose first 4000
// characters are judged among Ukrainian, English, Russian, Polish, German,
// French and Spanish. English gives "en", Ukrainian or Russian give "uk";
// another language, or none, gives the language the interface runs in
// ("en" when it runs in English, else "uk").
std::string resolveSummaryLanguage(const LanguageRecognizer& recognizer, std::string_view text,
                                   const std::optional<std::string>& setting,
                                   const Localized& interface = Localized::current());

// Whether a model answer came out in the summary language: its dominant
// language among Ukrainian, Russian and English is `language`, or it has
// none. A Russian answer never matches.
bool matchesSummaryLanguage(const LanguageRecognizer& recognizer, std::string_view text, std::string_view language);

// The first `count` characters of a text, the whole text when it is shorter.
inline std::string textPrefix(std::string_view text, std::size_t count) { return Text::prefix(text, count); }

// The first `count` code points of a text, the whole text when it is shorter.
std::string scalarPrefix(std::string_view text, std::size_t count);

// The first `count` entries of a list, all of them when it is shorter.
template <typename T>
std::vector<T> textPrefix(const std::vector<T>& list, std::size_t count) {
    return std::vector<T>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size())));
}

}  // namespace tovira
