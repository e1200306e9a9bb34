#pragma once

#include "platform/language_recognizer.h"

namespace tovira {

// The language recognizer over CLD2. CLD2 judges among all the languages it
// knows; the languages asked among are given to it as hints, and its verdict
// is then restricted to them: of its (at most three) leading languages, the
// one of those with the largest share of the text wins, and none of them
// among its leaders gives none.
class Cld2LanguageRecognizer final : public LanguageRecognizer {
public:
    std::optional<std::string> dominantLanguage(std::string_view text,
                                                std::span<const std::string_view> languages) const override;
};

}  // namespace tovira
