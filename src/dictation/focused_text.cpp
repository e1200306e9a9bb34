#include "dictation/focused_text.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/unicode_properties.h"

namespace tovira {
namespace {

// After these a word follows without a space.
constexpr std::array<std::string_view, 11> openers = {"(", "[", "{", "«", "„", "“", "‘", "'", "\"", "/", "-"};
// Before these no space goes.
constexpr std::array<std::string_view, 11> closers = {".", ",", ";", ":", "!", "?", ")", "]", "}", "»", "…"};

bool isOneOf(std::string_view character, const std::array<std::string_view, 11>& set) {
    return std::find(set.begin(), set.end(), character) != set.end();
}

// A cluster starting with white space (a CR LF pair is one cluster) counts
// as white space.
bool isWhiteSpace(std::string_view character) {
    const std::u32string points = Text::codePoints(character);
    return !points.empty() && UnicodeProperties::isWhiteSpace(points.front());
}

}  // namespace

bool FocusedText::needsLeadingSpace(std::string_view text) const {
    if (!characterBefore || text.empty()) return false;
    if (isWhiteSpace(*characterBefore) || isOneOf(*characterBefore, openers)) return false;
    const std::string first = Text::prefix(text, 1);
    if (isWhiteSpace(first)) return false;
    return !isOneOf(first, closers);
}

FocusedText focusedText(const FocusedElement& element) {
    FocusedText focus;
    if (element.frame) focus.field = element.frame;
    if (element.caret && element.caret->height > 0 && (element.caret->x != 0 || element.caret->y != 0)) {
        focus.caret = element.caret;
    }
    if (element.textBeforeCaret && !element.textBeforeCaret->empty()) {
        std::vector<std::string> characters = Text::characters(*element.textBeforeCaret);
        if (!characters.empty()) focus.characterBefore = std::move(characters.back());
    }
    return focus;
}

}  // namespace tovira
