#pragma once

#include "ui/kit/build_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// A control whose look a style makes at build time from the environment and
// the control's state; the control takes the size of that look.
class StyledControlNode : public Node {
public:
    Element* build(BuildContext& context, const BuildScope& scope) const override;
    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override;
    void arrange(Element& element, Size size, LayoutContext& context) const override;
    std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                        LayoutContext& context) const override;

protected:
    virtual View makeBody(Element& element, BuildContext& context) const = 0;
};

}  // namespace tovira::kit
