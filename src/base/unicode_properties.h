#pragma once

namespace tovira {

// Unicode properties of code points beyond the general categories that Text
// classifies by. Safe to call from any thread.
class UnicodeProperties {
public:
    UnicodeProperties() = delete;

    // The Alphabetic property: letters, and also letter numbers such as "Ⅻ"
    // and the vowel signs that write parts of words in some scripts.
    static bool isAlphabetic(char32_t c);
    // Whether the code point has a numeric value: decimal digits, and numbers
    // such as "½", "²", "①" and the ideograph "五".
    static bool hasNumericValue(char32_t c);
    // The White_Space property: spaces of every width and the line breaks.
    static bool isWhiteSpace(char32_t c);
};

}  // namespace tovira
