#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovira {

// Tells which language a text is written in. Languages are two-letter codes
// ("uk", "en", "ru").
//
// Every call stands alone, as if a recognizer were made for it, so calls
// from several threads share nothing.
class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;

    // The language that dominates `text`, chosen among `languages` only; none
    // when the text has no letters to judge by (the empty text among them) or
    // reads as none of those languages.
    virtual std::optional<std::string> dominantLanguage(std::string_view text,
                                                        std::span<const std::string_view> languages) const = 0;
};

}  // namespace tovira
