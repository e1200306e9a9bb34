/*
 * Builds the content from the start of the current wall-clock minute and, during the same build,
 * schedules the next one for the coming minute, so the updates carry on as long as the node keeps
 * being built.
 */
#include "ui/kit/timeline_view.h"

#include <cmath>

#include "ui/kit/build_context.h"
#include "ui/kit/modifier_node.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace {

constexpr std::uint64_t contentStep = 0x3b9aca07d1f5e2c4ULL;

class TimelineNode final : public ModifierNode {
public:
    explicit TimelineNode(std::function<View(Date)> content) : ModifierNode(View()), content_(std::move(content)) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override {
        Element& element = context.makeElement(*this, scope);
        const Date now = context.core().wallNow();
        const double minuteStart = std::floor(now.secondsSince2001 / 60) * 60;
        // The wall clock gives only the delay, and the deadline is on the core's own `now()`. At
        // 125.5 seconds `minuteStart` is 120, so the rebuild comes 54.5 seconds later.
        context.core().scheduleRebuild(context.core().now() + (minuteStart + 60 - now.secondsSince2001));
        context.buildChild(element, content_(Date{minuteStart}), contentStep, scope);
        return &element;
    }

    std::string_view kindName() const override { return "timeline"; }

private:
    std::function<View(Date)> content_;
};

}  // namespace

View EveryMinuteTimeline(std::function<View(Date)> content) {
    return View(std::make_shared<TimelineNode>(std::move(content)));
}

}  // namespace tovira::kit
