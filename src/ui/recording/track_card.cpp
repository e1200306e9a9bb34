/*
 * Builds the card of one track: title and source on one line, then the problem banner if there is
 * a problem, then the level bars. The banner is a function of its own, and the card passes its
 * settings action on to it.
 */
#include "ui/recording/track_card.h"

#include "ui/kit/kit.h"
#include "ui/recording/level_row.h"
#include "ui/recording/recording_problem_text.h"
#include "ui/recording/track_bars.h"
#include "ui/style/capsule_button_style.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

View recordingProblemBanner(RecordingProblem problem, const std::function<void()>& openSettings) {
    std::vector<View> items{
        Text::symbol("exclamationmark.triangle.fill").foreground(Palette::waitingText),
        Text(recordingProblemMessage(problem)).fixedSize(false, true),
        Spacer(8),
    };
    if (problem == RecordingProblem::othersNotAllowed) {
        // An empty function is swapped for one that does nothing, because calling an empty
        // std::function throws.
        items.push_back(Button("Відкрити налаштування", openSettings ? openSettings : [] {})
                            .buttonStyle(CapsuleButtonStyle(30)));
    }
    return HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8}, std::move(items))
        .font(Font::system(13))
        .padding(EdgeInsets{.top = 8, .leading = 12, .bottom = 8, .trailing = 12})
        .background(RoundedRectangle(10).fill(Palette::waitingSoft));
}

View TrackCard::body() const {
    std::vector<View> rows{
        HStack({Text(title).fontWeight(Font::bold), Spacer(),
                Text(source).foreground(Palette::inkSecondary).lineLimit(1)})
            .font(Font::system(13)),
    };
    if (problem) rows.push_back(recordingProblemBanner(*problem, openSettings));
    // The row keeps its height and its bars even with no levels yet, since the layout fills in
    // silence; until the recording runs it is dimmed as a whole.
    rows.push_back(View(TrackBars{.levels = levels, .color = color, .gap = 4})
                       .opacity(isLive ? 1 : 0.35)
                       .frame({.height = 64, .maxWidth = infinity}));

    // The bars are hidden from accessibility, so the card gives the newest level as its value
    // instead. The empty check has to stay in front of back(), which is undefined on an empty
    // vector.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 10}, std::move(rows))
        .padding(EdgeInsets{.top = 16, .leading = 20, .bottom = 16, .trailing = 20})
        .background(RoundedRectangle(18).fill(Palette::card).shadow(Color::gray(0.09, 0.06), 1, 0, 1))
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityValue(levels.empty() ? std::string() : levelPercentText(levels.back()));
}

}  // namespace tovira
