#pragma once

#include <cstddef>
#include <string_view>

namespace tovira::utf8 {

// Steps through UTF-8 by code points where byte offsets matter (splitting at
// characters, looking at the neighbours of a match). A malformed byte reads
// as U+FFFD and counts as one byte, as Text does.

inline constexpr char32_t replacement = 0xFFFD;

// The code point at `offset`, which moves past it. `offset` must be below the size.
inline char32_t next(std::string_view text, std::size_t& offset) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(offset);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        ++offset;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        ++offset;
        return replacement;
    }
    if (offset + length > text.size()) {
        ++offset;
        return replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char continuation = byte(offset + i);
        if ((continuation & 0xC0) != 0x80) {
            ++offset;
            return replacement;
        }
        value = (value << 6) | (continuation & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed too.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        ++offset;
        return replacement;
    }
    offset += length;
    return value;
}

// The code point that ends just before `offset`; `offset` must be above 0.
inline char32_t previous(std::string_view text, std::size_t offset) {
    std::size_t start = offset - 1;
    while (start > 0 && offset - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    const char32_t value = next(text, at);
    return at == offset ? value : replacement;
}

// Whether `text` is well-formed UTF-8.
inline bool isValid(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t before = offset;
        if (next(text, offset) == replacement && !text.substr(before, offset - before).starts_with("\xEF\xBF\xBD")) {
            return false;
        }
    }
    return true;
}

}  // namespace tovira::utf8
