/*
 * Builds the question card from plain strings and one callback. The card's body passes its texts
 * and callback to an Answer, which lays out the message and two buttons, then adds the optional
 * third button, the mark and the surface. A button reports only its Choice, so whoever supplies
 * the callback decides what an answer does.
 */
#include "ui/recording/call_prompt_card.h"

#include "ui/kit/kit.h"
#include "ui/recording/pill_surface.h"
#include "ui/style/bubble_mark.h"
#include "ui/style/capsule_button_style.h"
#include "ui/style/palette.h"
#include "ui/style/record_button_style.h"

namespace tovira {

using namespace kit;
using kit::Text;

std::string callPlace(const DetectedCall& call) {
    // The application's name is used only outside browsers; a browser call without a service gets
    // the general wording.
    if (call.isBrowser) return call.service ? "у " + *call.service : "у браузері";
    return "у " + call.appName;
}

View CallPromptCard::Answer::body() const {
    // Each button holds its own copy of act, because this Answer may be a temporary that is gone
    // before a press.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 12},
                  {Text(text).font(Font::system(13, Font::semibold)).foreground(Palette::ink).fixedSize(false, true),
                   HStack({.spacing = 8},
                          {Button(primary, [act = act] { act(Choice::primary); }).buttonStyle(RecordButtonStyle(false)),
                           Button(secondary, [act = act] { act(Choice::secondary); })
                               .buttonStyle(CapsuleButtonStyle(30))})});
}

View CallPromptCard::body() const {
    std::vector<View> column{View(Answer{.text = text, .primary = primary, .secondary = secondary, .act = act})};
    if (never) {
        column.push_back(Button(Text(*never).font(Font::system(12)).foreground(Palette::inkSecondary),
                                [act = act] { act(Choice::never); })
                             .buttonStyle(PlainButtonStyle()));
    }
    return HStack({.alignment = VerticalAlignment::top, .spacing = 12},
                  {View(BubbleMark{.bubble = Palette::accent, .bars = Palette::onAccent}).frame(28, 28),
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 10}, std::move(column)), Spacer(0)})
        .padding(14)
        .frame({.width = pillWideWidth})
        .background(pillSurface(RoundedRectangle(18)))
        .fixedSize();
}

}  // namespace tovira
