#include "ui/kit/key.h"

namespace tovira::kit {

namespace {

constexpr std::uint64_t kindReal = 0x632be59bd9b4e019ULL;
constexpr std::uint64_t kindText = 0x85ebca77c2b2ae63ULL;

std::uint64_t finalize(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

std::uint64_t Key::mix(std::uint64_t a, std::uint64_t b) {
    return finalize(a ^ (finalize(b) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2)));
}

Key::Key(double value) {
    // Both zeros are one value, as they compare equal.
    if (value == 0) value = 0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    hash_ = mix(kindReal, bits);
}

Key::Key(std::string_view text) {
    // FNV-1a over the bytes, then spread.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    hash_ = mix(kindText, mix(h, text.size()));
}

}  // namespace tovira::kit
