/*
 * Draws one selectable entry of the sidebar: the row is laid out first, then wrapped in the
 * selection card and a button, and the selected trait goes on last.
 */
#include "ui/main/sidebar_row.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

// Both states build the same chain of modifiers; an unselected entry gets a clear fill and a
// shadow of opacity 0.
View sidebarSelection(View content, bool selected) {
    const Color shadow = Color::black().opacity(selected ? 0.08 : 0);
    return content
        .background(RoundedRectangle(9).fill(selected ? Palette::card : Color::clear()).shadow(shadow, 1.5, 0, 1))
        .contentShape(RoundedRectangle(9));
}

View selectedTrait(View view, bool selected) {
    return view.accessibilityAddTraits(selected ? AccessibilityTraits::selected : AccessibilityTraits::none);
}

View SidebarRow::body() const {
    std::vector<View> items{
        Image(symbol)
            .font(Font::system(11, Font::bold))
            .foreground(tint)
            .frame(22, 22)
            .background(RoundedRectangle(7).fill(tile)),
        Text(title).font(Font::system(14, selected ? Font::semibold : Font::regular)).foreground(Palette::ink),
        Spacer(8),
    };
    if (detail) {
        items.push_back(Text(*detail).font(Font::system(12)).monospacedDigit().foreground(Palette::inkSecondary));
    }
    // The row is widened before the card goes behind it, so the card covers the full width and not
    // just the text.
    View label = HStack({.spacing = 10}, std::move(items))
                     .padding(Edges::horizontal, 10)
                     .frame({.height = 34})
                     .frame({.maxWidth = infinity, .alignment = Alignment::leading()});
    // An empty `select` becomes a no-op, since calling an empty std::function throws.
    View button = Button(sidebarSelection(label, selected), select ? select : [] {}).buttonStyle(PlainButtonStyle());
    return selectedTrait(button, selected);
}

}  // namespace tovira
