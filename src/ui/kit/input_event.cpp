/*
 * Matches a key press by code, exact modifiers and, for character keys, the typed text.
 */
#include "ui/kit/input_event.h"

namespace tovira::kit {

bool KeyboardShortcut::matches(const KeyEvent& event) const {
    if (event.modifiers != modifiers || event.code != code) return false;
    return code != KeyCode::character || event.characters == characters;
}

}  // namespace tovira::kit
