/*
 * Creates, reads, writes and hashes 128-bit identifiers held as 16 bytes, most significant first
 * in the text. Parsing and writing share one layout of 32 hex digits and four hyphens, so writing
 * a parsed text gives the same text back in upper case. Malformed text yields no value, while a
 * failing random source throws.
 */
#include "base/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace tovira {
namespace {

constexpr std::size_t textLength = 36;

constexpr bool isHyphenPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::random() {
    Bytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked for, so each round requests only the rest,
        // behind what is already filled.
        ssize_t count = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            // A signal interrupted the call before it delivered anything, so the same request is
            // repeated.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != textLength) return std::nullopt;
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < textLength;) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        // Reading i + 1 stays in range: the groups between the hyphens have even lengths, so a
        // pair of digits never straddles a hyphen or the end.
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "E6" gives 14 and 6, which join to 0xE6.
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(textLength);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens precede bytes 4, 6, 8 and 10, which puts them at text positions 8, 13, 18 and
        // 23, where parse expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes_[i] >> 4];
        text += digits[bytes_[i] & 0x0F];
    }
    return text;
}

}  // namespace tovira

std::size_t std::hash<tovira::Uuid>::operator()(const tovira::Uuid& uuid) const noexcept {
    // The bytes are random already; folding them is enough.
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        high = high << 8 | uuid.bytes()[i];
        low = low << 8 | uuid.bytes()[i + 8];
    }
    // Without the multiplication, every identifier with two equal halves would fold to zero.
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
