/*
 * Builds the panel's building blocks: the pressable row, the problem card and the divider. A row
 * joins a plain button, which carries the action and shortcut, with an optional trailing view, and
 * paints one shared background behind both. Hovering is the single state kept here; everything
 * else comes from the fields.
 */
#include "app/menu_row.h"

#include "ui/kit/kit.h"
#include "ui/recording/recording_problem_text.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

View MenuRow::body(ViewContext& context) const {
    State<bool> hovered = context.state("hovered", false);
    const bool enabled = context.environment().isEnabled;
    const bool record = style == Style::record;

    std::vector<View> label;
    if (dot) label.push_back(Circle().fill(Palette::accent).frame(7, 7));
    label.push_back(Text(title).lineLimit(1));
    label.push_back(Spacer(10));
    if (detail) {
        // The detail keeps its full width, so a long title is the one cut short.
        label.push_back(
            Text(*detail).lineLimit(1).fixedSize().foreground(record ? Palette::onAccent : Palette::inkSecondary));
    }
    // Filling the height and giving the label a rectangular shape make the empty space between
    // title and detail pressable too.
    View button = Button(HStack({.spacing = 8}, std::move(label))
                             .frame({.maxHeight = infinity})
                             .contentShape(Rectangle()),
                         action)
                      .buttonStyle(PlainButtonStyle());
    if (shortcut) button = button.keyboardShortcut(*shortcut);

    // A disabled row stays unlit under the pointer, so it does not look pressable.
    const bool lit = *hovered && enabled;
    const Paint background = record ? Paint(lit ? Palette::accent.opacity(0.85) : Palette::accent)
                                    : Paint(lit ? Palette::hairline : Color::clear());
    // The trailing view stays outside the button to receive its own presses, while hovering and
    // dimming cover the whole row.
    return HStack({.spacing = 8}, {button, trailing})
        .fontWeight(record ? Font::semibold : Font::regular)
        .foreground(record ? Palette::onAccent : Palette::ink)
        .padding(Edges::horizontal, 10)
        .frame({.height = 33})
        .background(RoundedRectangle(7).fill(background))
        .opacity(enabled ? 1 : 0.55)
        .onHover([hovered](bool inside) mutable { hovered.set(inside); })
        .help(help);
}

View ProblemRow::body() const {
    // The text may grow in height but not in width, so a long message wraps instead of being cut.
    std::vector<View> texts{Text(recordingProblemMessage(problem)).fixedSize(false, true)};
    if (problem == RecordingProblem::othersNotAllowed) {
        texts.push_back(
            Button(Text("Відкрити налаштування").weight(Font::semibold), allow).buttonStyle(PlainButtonStyle()));
    }
    // The last padding follows the background, leaving the 4 points above the card untinted as a
    // gap from the previous row.
    return HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8},
                  {Text::symbol("exclamationmark.triangle.fill").foreground(Palette::waitingText),
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, std::move(texts))})
        .font(Font::system(12))
        .foreground(Palette::ink)
        .padding(10)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(9).fill(Palette::waitingSoft))
        .padding(Edges::top, 4);
}

// The line takes 9 points of height with its margins: 4, 1 and 4.
View MenuDivider::body() const {
    return Rectangle()
        .fill(Palette::hairline.opacity(0.8))
        .frame({.height = 1})
        .padding(EdgeInsets{.top = 4, .leading = 8, .bottom = 4, .trailing = 8});
}

}  // namespace tovira
