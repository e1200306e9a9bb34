#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// The key held to dictate. On this desktop the right Command key is the
// right Ctrl key and the right Option key the right Alt key (AltGr where the
// layout makes it a level shift), in the key layer's vocabulary.
enum class DictationKey { rightCommand, rightOption };

inline constexpr std::array<DictationKey, 2> allDictationKeys{DictationKey::rightCommand, DictationKey::rightOption};

// What tells the key apart in a modifier change.
struct DictationKeyCodes {
    std::uint16_t keyCode;
    // Its modifier's device-independent flag.
    std::uint64_t modifierFlag;
    std::uint64_t rightBit;
    std::uint64_t leftBit;
};

DictationKeyCodes keyCodes(DictationKey key);
// The text the setting stores.
std::string_view rawValue(DictationKey key);
// None for a text that names no key.
std::optional<DictationKey> dictationKeyFromRawValue(std::string_view raw);
// "правий ⌘" or "правий ⌥", as the texts name the key.
std::string keyText(DictationKey key);

}  // namespace tovira
