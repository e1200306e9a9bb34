/*
 * Maps each dictation key to the codes that tell it apart in key events, to the text the setting
 * stores and to its name in the interface.
 */
#include "dictation/dictation_key.h"

#include "base/localized.h"
#include "platform/key_events.h"

namespace tovira {

DictationKeyCodes keyCodes(DictationKey key) {
    switch (key) {
        case DictationKey::rightOption:
            return {KeyEvent::rightOptionKey, KeyEvent::option, KeyEvent::rightOptionBit, KeyEvent::leftOptionBit};
        case DictationKey::rightCommand:
            break;
    }
    return {KeyEvent::rightCommandKey, KeyEvent::command, KeyEvent::rightCommandBit, KeyEvent::leftCommandBit};
}

std::string_view rawValue(DictationKey key) {
    return key == DictationKey::rightOption ? "rightOption" : "rightCommand";
}

// Runs rawValue over the list of keys, so the two directions cannot drift apart; the match is
// exact, and "rightoption" gives none.
std::optional<DictationKey> dictationKeyFromRawValue(std::string_view raw) {
    for (const DictationKey key : allDictationKeys) {
        if (rawValue(key) == raw) return key;
    }
    return std::nullopt;
}

std::string keyText(DictationKey key) {
    return localized(key == DictationKey::rightCommand ? "правий ⌘" : "правий ⌥");
}

}  // namespace tovira
