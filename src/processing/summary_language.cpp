#include "processing/summary_language.h"

#include <array>

#include "records/app_locale.h"

namespace tovira {
namespace {

// The interface runs in English exactly when the application locale is not
// the Ukrainian one; the region it may then carry does not matter here.
bool interfaceRunsInEnglish(const Localized& interface) {
    const Environment noEnvironment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    return appLocale(interface, noEnvironment) != "uk_UA";
}

}  // namespace

std::string resolveSummaryLanguage(const LanguageRecognizer& recognizer, std::string_view text,
                                   const std::optional<std::string>& setting, const Localized& interface) {
    if (setting == "uk" || setting == "en") return *setting;

    static constexpr std::array<std::string_view, 7> conversationLanguages = {"uk", "en", "ru", "pl",
                                                                               "de", "fr", "es"};
    const std::optional<std::string> dominant =
        recognizer.dominantLanguage(textPrefix(text, 4000), conversationLanguages);
    if (dominant == "en") return "en";
    if (dominant == "uk" || dominant == "ru") return "uk";
    return interfaceRunsInEnglish(interface) ? "en" : "uk";
}

bool matchesSummaryLanguage(const LanguageRecognizer& recognizer, std::string_view text, std::string_view language) {
    static constexpr std::array<std::string_view, 3> answerLanguages = {"uk", "ru", "en"};
    const std::optional<std::string> dominant = recognizer.dominantLanguage(text, answerLanguages);
    return !dominant || *dominant == language;
}

std::string scalarPrefix(std::string_view text, std::size_t count) {
    // Every code point starts with a byte that is not a continuation byte
    // (10xxxxxx); the cut comes before the start of code point count + 1.
    std::size_t starts = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (starts++ == count) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

}  // namespace tovira
