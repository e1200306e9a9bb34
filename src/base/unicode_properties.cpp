/*
 * Answers three yes-or-no questions about a code point by handing it to ICU's property lookups; it
 * keeps no state of its own.
 */
#include "base/unicode_properties.h"

#include <unicode/uchar.h>

namespace tovira {

bool UnicodeProperties::isAlphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool UnicodeProperties::hasNumericValue(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool UnicodeProperties::isWhiteSpace(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

}  // namespace tovira
