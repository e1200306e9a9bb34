/*
 * Builds two lookup tables together on first use, one from byte to UTF-8 text and one from
 * character back to byte. Encoding reads the first and decoding the second, so the two directions
 * agree.
 */
#include "llm/byte_level_alphabet.h"

#include <array>

#include "base/text.h"

namespace tovira {
namespace {

// The 188 printable bytes stand for themselves; the 68 others get the
// characters from U+0100 on, in byte order.
constexpr char32_t lastCharacter = 256 + 68;

struct Tables {
    std::array<std::string, 256> utf8OfByte{};
    std::array<int, lastCharacter> byteOfCharacter{};

    Tables() {
        // -1 marks characters no byte maps to, such as U+0020; byteOf turns it into nullopt.
        byteOfCharacter.fill(-1);
        char32_t next = 256;
        for (int byte = 0; byte < 256; ++byte) {
            const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || byte >= 0xAE;
            // next moves on only for unprintable bytes: 0 to 32 take 256 to 288, so a space
            // becomes U+0120.
            const char32_t character = printable ? static_cast<char32_t>(byte) : next++;
            utf8OfByte[byte] = Text::fromCodePoints(std::u32string(1, character));
            byteOfCharacter[character] = byte;
        }
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

}  // namespace

std::string ByteLevelAlphabet::encode(std::string_view bytes) {
    const Tables& alphabet = tables();
    std::string text;
    text.reserve(bytes.size() * 2);
    // Where char is signed, bytes from 0x80 up would be negative indexes without the cast.
    for (char byte : bytes) text += alphabet.utf8OfByte[static_cast<unsigned char>(byte)];
    return text;
}

std::optional<unsigned char> ByteLevelAlphabet::byteOf(char32_t character) {
    if (character >= lastCharacter) return std::nullopt;
    const int byte = tables().byteOfCharacter[character];
    if (byte < 0) return std::nullopt;
    return static_cast<unsigned char>(byte);
}

}  // namespace tovira
