/*
 * Escapes text for a URL one byte at a time: "é" is the bytes C3 A9 and becomes "%C3%A9".
 */
#include "base/percent_encoding.h"

namespace tovira {

std::string percentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    // Unsigned, because a negative value would index before `digits`.
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 0xF];
        }
    }
    return encoded;
}

}  // namespace tovira
