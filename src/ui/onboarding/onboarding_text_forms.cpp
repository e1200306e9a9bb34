/*
 * Builds the styled text pieces of the onboarding steps from plain strings. Simple pieces set font
 * and colour, and most go through wrapping() so that long translations grow downwards. The larger
 * pieces, such as headings and warning notes, are put together from the simple ones.
 */
#include "ui/onboarding/onboarding_text_forms.h"

#include "ui/kit/kit.h"
#include "ui/onboarding/onboarding_button_styles.h"
#include "ui/style/palette.h"

namespace tovira::onboarding_text {

using namespace kit;
using kit::Text;

namespace {

// Wraps onto as many lines as it needs, never cut.
View wrapping(View text) { return text.fixedSize(false, true); }

}  // namespace

View eyebrow(const std::string& text) {
    return Text(text).font(Font::system(12, Font::bold)).tracking(0.6).textCaseUppercased().foreground(
        Palette::inkSecondary);
}

// The header trait lets screen readers find the title as a heading.
View title(const std::string& text) {
    return wrapping(Text(text).font(Font::system(30, Font::bold)).tracking(-0.6))
        .accessibilityAddTraits(AccessibilityTraits::header);
}

View paragraph(const std::string& text) {
    return wrapping(Text(text).font(Font::system(15)).lineSpacing(4).foreground(Palette::inkSecondary));
}

View hint(const std::string& text, Color color, double lineSpacing) {
    return wrapping(Text(text).font(Font::system(13)).lineSpacing(lineSpacing).foreground(color));
}

View warningTitle(const std::string& text) {
    return wrapping(Text(text).font(Font::system(14, Font::semibold)).foreground(Palette::warningOrange));
}

View warningDetail(const std::string& text, double size) {
    return wrapping(Text(text).font(Font::system(size)).foreground(Palette::inkSecondary));
}

// Returns two separate views, not a stack, so the caller decides the spacing around them.
std::vector<View> stepHeading(const std::string& eyebrowText, const std::string& titleText) {
    return {eyebrow(eyebrowText), title(titleText)};
}

View statusLine(const std::string& text) {
    return HStack({.spacing = 8}, {Image("checkmark").font(Font::system(14, Font::bold)), wrapping(Text(text))})
        .font(Font::system(14, Font::semibold))
        .foreground(Palette::readyGreen);
}

View warningNote(const std::string& titleText, std::optional<View> detail, const std::string& button,
                 std::function<void()> action) {
    // The button is made into a view first, which selects the other overload and not this one
    // again.
    return warningNote(titleText, std::move(detail), secondaryButton(button, std::move(action), true));
}

View warningNote(const std::string& titleText, std::optional<View> detail, std::optional<View> button) {
    // A missing detail or button adds no item, so it leaves no gap either.
    std::vector<View> items{warningTitle(titleText)};
    if (detail) items.push_back(*detail);
    if (button) items.push_back(*button);
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8}, std::move(items));
}

View secondaryButton(const std::string& titleText, std::optional<std::function<void()>> action, bool small) {
    // Without an action the button is drawn disabled, and the empty function only gives Button
    // something to hold.
    return Button(Text(titleText), action.value_or([] {}))
        .buttonStyle(OnboardingSecondaryButtonStyle(small))
        .disabled(!action);
}

}  // namespace tovira::onboarding_text
