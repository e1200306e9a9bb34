#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"

namespace tovira {

// The focused text field as it was when a dictation press was shown.
// Rectangles are in global screen coordinates, origin at the top left of
// the primary screen, y growing downwards.
struct FocusedText {
    std::optional<FocusedElement::Rect> field{};
    // Kept only when it has a height and is not at (0, 0): a field that
    // knows no caret reports such an empty rectangle.
    std::optional<FocusedElement::Rect> caret{};
    // The user-perceived character that ends the text before the selection.
    std::optional<std::string> characterBefore{};

    // Whether one space must go before `text` (trimmed) so that it does not
    // run into the word before the caret.
    bool needsLeadingSpace(std::string_view text) const;

    friend bool operator==(const FocusedText&, const FocusedText&) = default;
};

// What dictation keeps of the focused element: a caret rectangle only when
// it has a height and is not at (0, 0), and the last character before it.
FocusedText focusedText(const FocusedElement& element);

}  // namespace tovira
