/*
 * Builds a tab bar, a divider and the selected tab's content as one column. The chosen index lives
 * in view state; a button's press stores its own index there, and the rebuild that follows picks
 * the highlighted button and the content from it.
 */
#include "ui/kit/tab_view.h"

#include <algorithm>

#include "ui/kit/button.h"
#include "ui/kit/component.h"
#include "ui/kit/image.h"
#include "ui/kit/shape_view.h"
#include "ui/kit/stack.h"
#include "ui/kit/text.h"

namespace tovira::kit {

namespace {

struct TabBar {
    std::vector<Tab> tabs;

    View body(ViewContext& context) const {
        const State<int> selection = context.state("selection", 0);
        // The stored index can outlast its tab: with 4 stored and three tabs left, the last one,
        // 2, shows. The inner max keeps the upper bound at 0 for an empty list, since clamp needs
        // its bounds in order.
        const int selected = std::clamp(*selection, 0, std::max(0, static_cast<int>(tabs.size()) - 1));
        std::vector<View> items;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const bool on = static_cast<int>(i) == selected;
            View look = VStack({.spacing = 3}, {Image(tabs[i].symbol).font(Font::system(18)), Text(tabs[i].title)})
                            .font(Font::callout())
                            .foreground(on ? Paint::tint() : Paint(Color::secondaryLabel()))
                            .padding(EdgeInsets{4, 10, 4, 10})
                            .background(RoundedRectangle(6).fill(on ? Color::controlFill() : Color::clear()))
                            .contentShape(Shape::roundedRectangle(6));
            items.push_back(Button(look, [selection, i] { selection.set(static_cast<int>(i)); })
                                .buttonStyle(PlainButtonStyle())
                                .accessibilityAddTraits(on ? AccessibilityTraits::selected : AccessibilityTraits::none));
        }
        View content = tabs.empty() ? View() : tabs[static_cast<std::size_t>(selected)].content;
        // Tying the identity to the index keeps one tab's view state from passing to the next.
        return VStack({.spacing = 0},
                      {HStack({.spacing = 2}, std::move(items)).padding(6).frame({.maxWidth = infinity}), Divider(),
                       content.id(selected)});
    }
};

}  // namespace

View TabView(std::vector<Tab> tabs) { return View(TabBar{std::move(tabs)}); }

}  // namespace tovira::kit
