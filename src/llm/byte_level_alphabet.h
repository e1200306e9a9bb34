#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// The alphabet of byte-level tokenizers: each of the 256 byte values stands
// for one printable character (printable Latin-1 bytes for themselves, the
// others for characters from U+0100 on), so that any byte string can be
// written as text with no spaces or control characters in it.
class ByteLevelAlphabet {
public:
    ByteLevelAlphabet() = delete;

    // `bytes` written in the alphabet, as UTF-8.
    static std::string encode(std::string_view bytes);
    // The byte a character of the alphabet stands for; none for any other character.
    static std::optional<unsigned char> byteOf(char32_t character);
};

}  // namespace tovira
