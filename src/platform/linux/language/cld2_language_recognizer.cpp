#include "platform/linux/language/cld2_language_recognizer.h"

// The CLD2 header uses FILE without including its declaration.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <algorithm>
#include <climits>

#include "base/text.h"

namespace tovira {
namespace {

// CLD2 wants interchange-valid UTF-8 and refuses the whole text for one bad
// byte; each bad byte becomes U+FFFD instead.
std::string validUtf8(std::string_view text) { return Text::fromCodePoints(Text::codePoints(text)); }

// CLD2 takes an int length; a longer text is judged by its start, cut at a
// code point boundary.
std::string_view judgedPart(std::string_view text) {
    if (text.size() <= static_cast<std::size_t>(INT_MAX)) return text;
    std::size_t end = static_cast<std::size_t>(INT_MAX);
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::optional<std::string> Cld2LanguageRecognizer::dominantLanguage(
    std::string_view text, std::span<const std::string_view> languages) const {
    if (languages.empty()) return std::nullopt;
    const std::string valid = validUtf8(text);
    const std::string_view judged = judgedPart(valid);

    std::string hint;
    for (std::string_view language : languages) {
        if (!hint.empty()) hint += ',';
        hint += language;
    }
    const CLD2::CLDHints hints{hint.c_str(), "", CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};

    CLD2::Language leaders[3];
    int percents[3];
    double scores[3];
    int textBytes = 0;
    bool isReliable = false;
    // A short answer ("Надіслати договір") is judged too, as the summary
    // engine asks about single next steps.
    CLD2::ExtDetectLanguageSummary(judged.data(), static_cast<int>(judged.size()), true, &hints,
                                   CLD2::kCLDFlagBestEffort, leaders, percents, scores, nullptr, &textBytes,
                                   &isReliable);

    std::optional<std::string> best;
    int bestPercent = -1;
    for (int i = 0; i < 3; ++i) {
        if (leaders[i] == CLD2::UNKNOWN_LANGUAGE) continue;
        const std::string_view code = CLD2::LanguageCode(leaders[i]);
        if (std::find(languages.begin(), languages.end(), code) == languages.end()) continue;
        if (percents[i] > bestPercent) {
            best = std::string(code);
            bestPercent = percents[i];
        }
    }
    return best;
}

}  // namespace tovira
