/*
 * Builds a label as a node that turns its two strings into a text and an image and lets a style
 * arrange them. The style comes from the element's environment, or is a shared default that puts
 * the symbol first with a gap of 6.
 */
#include "ui/kit/label.h"

#include "ui/kit/image.h"
#include "ui/kit/stack.h"
#include "ui/kit/styled_control.h"
#include "ui/kit/text.h"

namespace tovira::kit {

namespace {

class LabelNode final : public StyledControlNode {
public:
    LabelNode(std::string title, std::string symbol) : title_(std::move(title)), symbol_(std::move(symbol)) {}

    std::string_view kindName() const override { return "label"; }

protected:
    View makeBody(Element& element, BuildContext&) const override {
        static const TitleAndIconLabelStyle automatic;
        const EnvironmentValues& env = *element.environment;
        // Only fills a gap: an accessibility label that is already set wins over the title.
        if (!element.attrs().accessibility.label) element.attrs().accessibility.label = title_;
        const LabelStyle& style = env.labelStyle ? *env.labelStyle : automatic;
        return style.makeBody({Text(title_), Image(symbol_)});
    }

private:
    std::string title_;
    std::string symbol_;
};

}  // namespace

View TitleAndIconLabelStyle::makeBody(const LabelConfiguration& configuration) const {
    return HStack({.spacing = 6}, {configuration.icon, configuration.title});
}

View Label(std::string title, std::string symbol) {
    return View(std::make_shared<LabelNode>(std::move(title), std::move(symbol)));
}

}  // namespace tovira::kit
