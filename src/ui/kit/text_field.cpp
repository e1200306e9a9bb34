/*
 * Measures an editable text field and carries edits and submits from the host to the bound string
 * and the callback. sizeThatFits and explicitGuide both start from the same insets, so the height
 * and the baseline agree on the padding. The two factory functions at the end settle the line
 * limits and whether the node is a search field, and the measuring relies on both.
 */
#include "ui/kit/text_field.h"

#include <algorithm>

#include "ui/kit/layout_context.h"
#include "ui/kit/text_layout.h"

namespace tovira::kit {

namespace {
// The width a field asks for when offered none.
constexpr double idealWidth = 160;
}

EdgeInsets TextFieldNode::insets(const Element& element) const {
    if (search_) return {5, 24, 5, 8};
    if (element.environment->textFieldStyle == TextFieldStyle::plain) return {};
    return {4, 6, 4, 6};
}

Size TextFieldNode::sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const {
    const EnvironmentValues& env = *element.environment;
    const EdgeInsets pad = insets(element);
    // An infinite proposal counts as none, so the field never reports an unbounded width.
    const double width = proposal.width && std::isfinite(*proposal.width) ? *proposal.width : idealWidth;
    const double lineHeight = context.measurer().metrics(env.text.font).lineHeight();
    int lines = options_.minLines;
    if (options_.maxLines > 1) {
        TextStyle style = env.text;
        // The layout takes the smaller of the style's limit and the one passed to it, so an
        // environment limit left in place could keep the field from growing to maxLines.
        style.lineLimit.reset();
        // Empty, the field shows its placeholder, which must be read whole.
        std::string shown = text_.get();
        if (shown.empty()) shown = placeholder_;
        const auto layout = context.text({TextRun{std::move(shown)}}, style, std::max(0.0, width - pad.horizontal()),
                                         options_.maxLines);
        // A layout without lines still gives minLines.
        lines = std::clamp(static_cast<int>(layout->lines.size()), options_.minLines, options_.maxLines);
    }
    const double height = lineHeight * lines + env.text.lineSpacing * (lines - 1) + pad.vertical();
    return {width, height};
}

std::optional<double> TextFieldNode::explicitGuide(Element& element, VerticalAlignment guide, Size,
                                                   LayoutContext& context) const {
    if (guide != VerticalAlignment::firstTextBaseline) return std::nullopt;
    return insets(element).top + context.measurer().metrics(element.environment->text.font).ascent;
}

TextFieldInfo TextFieldNode::info(const Element& element) const {
    TextFieldInfo info;
    info.text = text_.get();
    info.placeholder = placeholder_;
    info.font = element.environment->text.font;
    info.style = element.environment->textFieldStyle;
    info.isSearch = search_;
    info.minLines = options_.minLines;
    info.maxLines = options_.maxLines;
    return info;
}

void TextFieldNode::setText(const Element& element, const std::string& text) const {
    // A disabled field leaves the binding untouched.
    if (element.isEnabled()) text_.set(text);
}

void TextFieldNode::submit(const Element& element) const {
    if (element.isEnabled() && options_.onSubmit) options_.onSubmit();
}

View TextField(std::string placeholder, Binding<std::string> text, TextFieldOptions options) {
    // The clamp in sizeThatFits needs minLines to be no greater than maxLines: 0 and 0 become 1
    // and 1, while 3 and 2 become 3 and 3.
    options.minLines = std::max(1, options.minLines);
    options.maxLines = std::max(options.minLines, options.maxLines);
    return View(std::make_shared<TextFieldNode>(std::move(placeholder), std::move(text), std::move(options), false));
}

View SearchField(std::string prompt, Binding<std::string> text) {
    return View(std::make_shared<TextFieldNode>(std::move(prompt), std::move(text), TextFieldOptions{}, true));
}

}  // namespace tovira::kit
