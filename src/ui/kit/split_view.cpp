/*
 * Places a sidebar and a detail view side by side, with a thin line between them and an unseen
 * drag strip over the line. Building makes the three children and records them in the element's
 * extra data, which arranging and drawing read. The dragged width lives in runtime state under the
 * element's id: the drag handler writes it and asks for layout, and the next arrange turns it into
 * frames.
 */
#include "ui/kit/split_view.h"

#include <algorithm>

#include "ui/kit/build_context.h"
#include "ui/kit/draw_context.h"
#include "ui/kit/node.h"
#include "ui/kit/shape_view.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace {

// Each child is built with its own fixed step, which tells the three apart under one parent.
constexpr std::uint64_t sidebarStep = 0x1d8e4e27c47d124fULL;
constexpr std::uint64_t detailStep = 0x2545f4914f6cdd1eULL;
constexpr std::uint64_t handleStep = 0x9e6c63d0676a9a99ULL;
// The divider takes drags a little to each side of its hairline.
constexpr double handleWidth = 6;

struct SplitState final : detail::RuntimeState {
    // Empty until the first drag, so that the column's ideal width applies.
    std::optional<double> width;
    double dragStart = 0;
};

// These pointers do not own the children, and arrange allows for each of them being null.
struct Parts final : ElementExtra {
    Element* sidebar = nullptr;
    Element* detail = nullptr;
    Element* handle = nullptr;
};

class SplitNode final : public Node {
public:
    SplitNode(SplitColumn column, View sidebar, View detail)
        : column_(column), sidebar_(std::move(sidebar)), detail_(std::move(detail)) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override {
        Element& element = context.makeElement(*this, scope);
        auto parts = std::make_unique<Parts>();
        parts->sidebar = context.buildChild(element, sidebar_, sidebarStep, scope);
        parts->detail = context.buildChild(element, detail_, detailStep, scope);
        // The drag closure can outlive the tree, so it holds a weak handle and the element's id
        // instead of pointers. A late event then finds no tree or no core and does nothing.
        std::weak_ptr<detail::TreeHandle> tree = context.core().handle;
        const std::uint64_t id = element.id;
        const SplitColumn column = column_;
        DragGesture drag;
        // With no minimum distance the first change can come at the press itself, where location
        // and start are equal; the starting width is taken there.
        drag.minimumDistance = 0;
        drag.onChanged = [tree, id, column](const DragValue& value) {
            auto handle = tree.lock();
            if (!handle || !handle->core) return;
            auto& state = handle->core->runtime<SplitState>(id);
            if (value.location == value.startLocation) state.dragStart = state.width.value_or(column.ideal);
            // The width is counted from the drag's start, not from the last change. From 250 with
            // limits 200 and 400, a move of 30 gives 280 and one of 200 stops at 400.
            state.width = std::clamp(state.dragStart + value.translation().x, column.min, column.max);
            handle->core->setNeedsLayout();
        };
        // A clear fill draws nothing but still counts as content in the shape's hit test.
        parts->handle = context.buildChild(element, Rectangle().fill(Color::clear()).onDrag(drag), handleStep, scope);
        element.extra = std::move(parts);
        return &element;
    }

    Size sizeThatFits(Element&, ProposedSize proposal, LayoutContext&) const override {
        return proposal.replacingUnspecified({column_.ideal * 3, 400});
    }

    void arrange(Element& element, Size size, LayoutContext& context) const override {
        auto& parts = static_cast<Parts&>(*element.extra);
        auto& state = context.core().runtime<SplitState>(element.id);
        // In 1000 units with no drag yet, the sidebar gets 250 and the detail 749 from x = 251.
        // The minimum wins over the space available: in 150 units a minimum of 200 stands and the
        // detail gets 0. The stored width is not changed here, so it applies again once there is
        // room.
        const double width =
            std::clamp(std::min(state.width.value_or(column_.ideal), size.width - 1), column_.min, column_.max);
        if (parts.sidebar) parts.sidebar->frame = {{0, 0}, {width, size.height}};
        if (parts.detail) {
            parts.detail->frame = {{width + 1, 0}, {std::max(0.0, size.width - width - 1), size.height}};
        }
        // Centres the strip on the line: for a sidebar of 250 it covers 247.5 to 253.5.
        if (parts.handle) parts.handle->frame = {{width + 0.5 - handleWidth / 2, 0}, {handleWidth, size.height}};
    }

    void draw(const Element& element, DrawContext& context) const override {
        auto& parts = static_cast<const Parts&>(*element.extra);
        context.drawChildren(element);
        if (parts.sidebar) {
            const Rect box = context.bounds(element);
            const Rect line{{box.minX() + parts.sidebar->frame.width(), box.minY()}, {1, box.height()}};
            context.add(draw::Fill{Path::rect(line), context.resolve(Paint(Color::separator()), element, line)});
        }
    }

    std::string_view kindName() const override { return "splitView"; }

private:
    SplitColumn column_;
    View sidebar_;
    View detail_;
};

}  // namespace

View NavigationSplitView(SplitColumn sidebar, View sidebarContent, View detail) {
    return View(std::make_shared<SplitNode>(sidebar, std::move(sidebarContent), std::move(detail)));
}

}  // namespace tovira::kit
