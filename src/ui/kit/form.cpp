/*
 * Composes settings forms from stacks, padding and shapes, with no node type of its own. Section
 * wraps its rows in a panel and puts the header and footer around it; Form then stacks such
 * sections.
 */
#include "ui/kit/form.h"

#include "ui/kit/shape_view.h"
#include "ui/kit/stack.h"

namespace tovira::kit {

View Form(std::vector<View> sections) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 18}, std::move(sections)).padding(20);
}

View Section(std::vector<View> rows, std::optional<View> header, std::optional<View> footer) {
    std::vector<View> lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each divider goes before a row other than the first, so three rows get two and an empty
        // section none.
        if (i > 0) lines.push_back(Divider().padding(Edges::horizontal, 10));
        lines.push_back(rows[i].padding(EdgeInsets{8, 10, 8, 10}).frame({.maxWidth = infinity, .alignment = Alignment::leading()}));
    }
    View panel = VStack({.spacing = 0}, std::move(lines))
                     .background(RoundedRectangle(8).fill(Color::controlFill().opacity(0.6)))
                     .overlay(RoundedRectangle(8).strokeBorder(Color::separator(), 1));
    // An absent header or footer adds no part, so the stack leaves no 6-point gap for it.
    std::vector<View> parts;
    if (header) parts.push_back(header->font(Font::headline()).padding(Edges::horizontal, 4));
    parts.push_back(panel);
    if (footer) {
        parts.push_back(footer->font(Font::callout()).foreground(Color::secondaryLabel()).padding(Edges::horizontal, 4));
    }
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, std::move(parts));
}

}  // namespace tovira::kit
