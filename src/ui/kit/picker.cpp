/*
 * Turns a list of titles with optional symbols and one chosen index into a view built from the
 * kit's own buttons, menus, stacks and shapes. The environment's picker style selects which of
 * three builders makes the control, and the label is then set before it. The node never changes
 * its selection: a click calls the stored callback with the row's index, and the mark moves when a
 * picker is built again with another selected index.
 */
#include "ui/kit/picker.h"

#include "ui/kit/button.h"
#include "ui/kit/image.h"
#include "ui/kit/menu.h"
#include "ui/kit/shape_view.h"
#include "ui/kit/stack.h"
#include "ui/kit/styled_control.h"
#include "ui/kit/text.h"

namespace tovira::kit {

namespace {

class PickerNode final : public StyledControlNode {
public:
    // Titles and symbols run in parallel: symbols_[i] is read for every index of titles_, so it
    // needs an entry, empty or not, for each title. A selected index must lie within titles_,
    // because it is used there directly.
    PickerNode(std::string label, std::vector<std::string> titles, std::vector<std::optional<std::string>> symbols,
               std::optional<std::size_t> selected, std::function<void(std::size_t)> select)
        : label_(std::move(label)), titles_(std::move(titles)), symbols_(std::move(symbols)), selected_(selected),
          select_(std::move(select)) {}

    std::string_view kindName() const override { return "picker"; }

protected:
    View makeBody(Element& element, BuildContext&) const override {
        const EnvironmentValues& env = *element.environment;
        element.attrs().accessibility.label = label_;
        if (selected_) element.attrs().accessibility.value = titles_[*selected_];
        View control;
        switch (env.pickerStyle) {
        case PickerStyle::segmented: control = segmented(env); break;
        case PickerStyle::menu: control = menu(); break;
        case PickerStyle::radioGroup: control = radioGroup(); break;
        }
        // The label has already gone to accessibility above, so hiding it changes only what is
        // drawn.
        if (env.labelsHidden || label_.empty()) return control;
        // The spacer takes the width left over and so pushes label and control apart. Its minimum
        // of 0 still leaves two gaps of 12, so they stand at least 24 apart.
        return HStack({.spacing = 12}, {Text(label_), Spacer(0), control});
    }

private:
    View title(std::size_t i) const {
        if (symbols_[i]) return HStack({.spacing = 4}, {Image(*symbols_[i]), Text(titles_[i])});
        return Text(titles_[i]);
    }

    View segmented(const EnvironmentValues& env) const {
        const bool small = env.controlSize == ControlSize::small;
        std::vector<View> segments;
        for (std::size_t i = 0; i < titles_.size(); ++i) {
            // An empty optional equals no index, so without a selection no segment is marked.
            const bool on = selected_ == i;
            // An unselected segment keeps the same background and shadow, only with no opacity, so
            // the structure of the view is the same in both states. The unlimited maximum width
            // lets segments grow beyond their titles.
            View look = title(i)
                            .lineLimit(1)
                            .padding(Edges::horizontal, 10)
                            .frame({.maxWidth = infinity, .minHeight = small ? 18.0 : 22.0})
                            .background(RoundedRectangle(5)
                                            .fill(on ? Color::dynamic(Color::white(), Color::gray(0.4))
                                                     : Color::clear())
                                            .shadow(Color::black().opacity(on ? 0.15 : 0), 1, 0, 1))
                            .contentShape(Shape::roundedRectangle(5));
            // The closure gets its own copy of the callback, so the button's action does not
            // depend on this node staying alive.
            auto select = select_;
            segments.push_back(Button(look, [select, i] { select(i); })
                                   .buttonStyle(PlainButtonStyle())
                                   .accessibilityAddTraits(on ? AccessibilityTraits::selected
                                                              : AccessibilityTraits::none));
        }
        // The outer radius of 7 is the segments' 5 plus the padding of 2, which keeps the two
        // curves parallel.
        return HStack({.spacing = 2}, std::move(segments))
            .padding(2)
            .background(RoundedRectangle(7).fill(Color::controlFill()))
            .fixedSize(false, true);
    }

    View menu() const {
        std::vector<MenuItem> items;
        for (std::size_t i = 0; i < titles_.size(); ++i) {
            auto select = select_;
            items.push_back(MenuItem::toggle(titles_[i], selected_ == i, [select, i] { select(i); }));
        }
        // The closed menu shows the chosen title with its symbol, while the items carry titles
        // alone. Without a selection an empty text stands in.
        return Menu(selected_ ? title(*selected_) : Text(""), std::move(items));
    }

    View radioGroup() const {
        std::vector<View> rows;
        for (std::size_t i = 0; i < titles_.size(); ++i) {
            const bool on = selected_ == i;
            // The padding of 3 on each side leaves an inner dot 8 across in the frame of 14.
            View dot = ZStack({Circle().strokeBorder(Color::secondaryLabel(), 1),
                               Circle().fill(on ? Paint::tint() : Paint(Color::clear())).padding(3)})
                           .frame(14, 14);
            auto select = select_;
            // The rectangular content shape takes in the gap between dot and title as well.
            rows.push_back(Button(HStack({.spacing = 6}, {dot, title(i)}).contentShape(Shape::rectangle()),
                                  [select, i] { select(i); })
                               .buttonStyle(PlainButtonStyle())
                               .accessibilityAddTraits(on ? AccessibilityTraits::selected : AccessibilityTraits::none));
        }
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, std::move(rows));
    }

    std::string label_;
    std::vector<std::string> titles_;
    std::vector<std::optional<std::string>> symbols_;
    std::optional<std::size_t> selected_;
    std::function<void(std::size_t)> select_;
};

}  // namespace

View PickerView(std::string label, std::vector<std::string> titles, std::vector<std::optional<std::string>> symbols,
                std::optional<std::size_t> selected, std::function<void(std::size_t)> select) {
    return View(std::make_shared<PickerNode>(std::move(label), std::move(titles), std::move(symbols), selected,
                                             std::move(select)));
}

}  // namespace tovira::kit
