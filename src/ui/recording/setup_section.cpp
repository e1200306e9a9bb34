/*
 * Stacks a title, a bordered panel holding the content rows and an optional footer, all on the
 * leading edge.
 */
#include "ui/recording/setup_section.h"

#include "ui/kit/kit.h"

namespace tovira {

using namespace kit;
using kit::Text;

View SetupSection::body() const {
    // One shape serves both the fill and the border, so their corners match.
    const ShapeView panel = RoundedRectangle(10);
    std::vector<View> items{
        Text(title).font(Font::headline()),
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 12}, content)
            .padding(14)
            .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
            .background(panel.fill(Color::controlFill()))
            .overlay(panel.strokeBorder(Color::separator(), 1)),
    };
    // Added only when present, so no empty line is left under the panel.
    if (footer) items.push_back(Text(*footer).font(Font::callout()).foreground(Color::secondaryLabel()));
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8}, std::move(items));
}

}  // namespace tovira
