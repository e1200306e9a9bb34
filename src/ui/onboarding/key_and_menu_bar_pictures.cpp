/*
 * Draws two onboarding pictures out of shapes and text: a keyboard key with a notes card, and a
 * miniature top bar with its menu and a caption. Each items() reads only the values stored in its
 * struct and returns two separate views, whose arrangement is left to the caller. Nothing here
 * reports back, so a picture changes only when it is built again with other values.
 */
#include "ui/onboarding/key_and_menu_bar_pictures.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// One dark grey for the key's and the miniature's shadows; the callers choose only the opacity.
Color shadowGrey(double opacity) { return Color::gray(0.09, opacity); }

}  // namespace

// The desktop's keyboards print the key's name on it, with no symbol.
std::string DictationPicture::keySymbol(DictationKey key) { return key == DictationKey::rightCommand ? "Ctrl" : "Alt"; }

// Both keys are right-hand ones, so the word is the same for either and the argument goes unused.
std::string DictationPicture::keyName(DictationKey) { return "правий"; }

// Says in one string what the key's face shows as two; items() hides the two from assistive
// technology and gives it this one.
std::string DictationPicture::keyLabel(DictationKey key) {
    return key == DictationKey::rightCommand ? "Правий Ctrl" : "Правий Alt";
}

std::vector<View> DictationPicture::items() const {
    const bool pressed = dictation.isListening;
    const ShapeView keyShape = RoundedRectangle(22);
    View face = VStack({.alignment = HorizontalAlignment::trailing, .spacing = 0},
                       {Text(keySymbol(dictation.key)).font(Font::system(40)), Spacer(0),
                        Text(keyName(dictation.key)).font(Font::system(13, Font::semibold))})
                    .padding(EdgeInsets{.top = 14, .leading = 16, .bottom = 14, .trailing = 16})
                    .frame(128, 116, Alignment::trailing());
    // The side is a background of the face and moves with it, so its offset counts from the face.
    // Released, that is 0 + 7; pressed, 5 + 2. The side therefore stays at 7 while the face sinks
    // by 5, and changing one offset alone would make the whole key jump.
    View side = keyShape.fill(Palette::onboardingShade3)
                    .frame(128, 116)
                    .offset(0, pressed ? 2 : 7)
                    .shadow(shadowGrey(pressed ? 0.18 : 0.2), pressed ? 5 : 13, 0, pressed ? 4 : 12);
    View key = face.background(keyShape.fill(
                                   LinearGradient{.stops = {{Palette::onboardingShade1, 0}, {Palette::onboardingShade2, 1}}}))
                   .background(side)
                   .offset(0, pressed ? 5 : 0)
                   .accessibilityElement(AccessibilityChildren::ignore)
                   .accessibilityLabel(keyLabel(dictation.key))
                   .accessibilityValue(pressed ? "натиснуто" : "");
    // With reduced motion the key still changes position, but at once.
    if (!reduceMotion) key = key.animation(Animation::easeOut(0.12), pressed);

    const ShapeView card = RoundedRectangle(12);
    // The border is 2 wide in both states and changes only its colour, so pressing the key doesn't
    // shift the try field.
    View notes = VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                        {Text(localized("Нотатки")).font(Font::system(12, Font::semibold)).foreground(Palette::inkSecondary),
                         tryField.font(Font::system(14))})
                     .padding(EdgeInsets{.top = 12, .leading = 14, .bottom = 12, .trailing = 14})
                     .frame({.maxWidth = infinity, .minHeight = 76, .alignment = Alignment::topLeading()})
                     .background(card.fill(Palette::card))
                     .overlay(card.strokeBorder(pressed ? Palette::accent : Palette::hairline, 2));
    return {key, notes};
}

std::string MenuBarPicture::caption(bool showsMenuBarIcon) {
    return showsMenuBarIcon ? "Tovira живе на панелі, навіть коли вікно закрите"
                            : "Без іконки Tovira відкривається з меню застосунків";
}

std::vector<View> MenuBarPicture::items() const {
    const ShapeView iconShape = RoundedRectangle(6);
    // Three bars of 3 with two gaps of 2 take up 13 of the icon's 26.
    View icon = HStack({.spacing = 2}, {RoundedRectangle(2).frame(3, 7), RoundedRectangle(2).frame(3, 11),
                                        RoundedRectangle(2).frame(3, 8)})
                    .frame(26, 22)
                    .background(iconShape.fill(Palette::accent.opacity(0.35)))
                    .overlay(iconShape.strokeBorder(Palette::accent, 2));
    View strip = HStack({.spacing = 14}, {icon, Text(clock)})
                     .font(Font::system(12, Font::semibold))
                     .padding(Edges::horizontal, 12)
                     .frame({.height = 30, .maxWidth = infinity, .alignment = Alignment::trailing()})
                     .background(ColorView(Palette::onboardingPanel));

    // The spacer pushes the trailing view to the far edge; with nullopt the title simply stands
    // alone at the leading edge.
    auto row = [](std::string title, std::optional<View> trailing) {
        std::vector<View> items{Text(std::move(title)), Spacer()};
        if (trailing) items.push_back(*trailing);
        return HStack(std::move(items)).padding(EdgeInsets{.top = 7, .leading = 10, .bottom = 7, .trailing = 10});
    };
    // The first row is drawn as the selected one; its colour is set on the whole row, so the title
    // and the shortcut share it.
    std::vector<View> rows{row("Записати зустріч", Text("Ctrl+R"))
                               .foreground(Palette::onAccent)
                               .fontWeight(Font::semibold)
                               .background(RoundedRectangle(7).fill(Palette::accent))};
    // With dictation off, the panel keeps just the recording row, the hairline and the row that
    // opens the application.
    if (state.dictation.isEnabled) {
        rows.push_back(row("Диктування", Text(keyText(state.dictation.key)).foreground(Palette::inkSecondary)));
    }
    rows.push_back(ColorView(Palette::hairline).frame({.height = 1}).padding(EdgeInsets{.top = 4, .leading = 10, .bottom = 4, .trailing = 10}));
    rows.push_back(row("Відкрити Tovira", std::nullopt));
    View panel = VStack({.alignment = HorizontalAlignment::leading, .spacing = 2}, std::move(rows))
                     .font(Font::system(13))
                     .padding(8);
    // Without the icon the miniature fades to 0.45 instead of going away, so the layout stays the
    // same. The clip comes before the shadow, which it would otherwise cut off. Assistive
    // technology skips the drawing and gets the caption.
    View miniature = VStack({.spacing = 0}, {strip, panel})
                         .background(ColorView(Palette::card))
                         .clipShape(Shape::roundedRectangle(12))
                         .shadow(shadowGrey(0.12), 15, 0, 10)
                         .opacity(state.showsMenuBarIcon ? 1 : 0.45)
                         .accessibilityHidden();
    // The caption may wrap to the width it is given, but keeps its full height instead of being
    // cut short.
    View text = Text(caption(state.showsMenuBarIcon))
                    .font(Font::system(13))
                    .foreground(Palette::inkSecondary)
                    .multilineTextAlignment(TextAlignment::center)
                    .fixedSize(false, true);
    return {miniature, text};
}

}  // namespace tovira
