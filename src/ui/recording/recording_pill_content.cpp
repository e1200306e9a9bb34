/*
 * Draws the live pill from plain values, as a single capsule line or, when a question is set, as a
 * wider card with that line on top and the answer buttons below. Levels become bar heights through
 * barValues() and barHeight(), and a problem replaces both the mark and the tooltip. Clicks leave
 * only through the callbacks held in the values.
 */
#include "ui/recording/recording_pill_content.h"

#include "ui/kit/kit.h"
#include "ui/recording/call_prompt_card.h"
#include "ui/recording/pill_surface.h"
#include "ui/recording/recording_problem_text.h"
#include "ui/recording/track_bars.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

std::string callEndedText(const DetectedCall& call) {
    return "Дзвінок " + callPlace(call) + " завершився. Зупинити запис?";
}

std::vector<float> RecordingPillContent::barValues(const std::vector<float>& levels) {
    return lastLevels(levels, barCount);
}

// Squaring keeps quiet sound close to the floor: level 0.5 gives 0.25 * 14 + 4 = 7.5 points, while
// level 1 gives 18, the full height of the bar row.
double RecordingPillContent::barHeight(float level) {
    const float square = level * level;
    return static_cast<double>(square) * 14 + 4;
}

namespace {

// The 9-point square sits in a 28-point circle, and the content shape makes that whole circle
// clickable. An empty callback is replaced by one that does nothing, so the button can still be
// pressed.
View stopButton(const std::function<void()>& stop) {
    View label = RoundedRectangle(2)
                     .fill(Palette::onAccent)
                     .frame(9, 9)
                     .frame(28, 28)
                     .background(Circle().fill(Palette::accent))
                     .contentShape(Circle());
    return Button(label, stop ? stop : [] {})
        .buttonStyle(PlainButtonStyle())
        .accessibilityLabel("Зупинити запис")
        .help("Зупинити запис");
}

}  // namespace

View RecordingPillContent::body() const {
    View mark = problem ? View(Text::symbol("exclamationmark.triangle.fill")
                                   .font(Font::system(11))
                                   .foreground(Palette::warningOrange))
                        : Circle().fill(Palette::recordRed).frame(8, 8);

    std::vector<View> bars;
    // The list has the same length for any history, so the bars do not change the pill's width as
    // levels arrive.
    for (float value : barValues(levels)) {
        bars.push_back(RoundedRectangle(1.5).fill(Palette::accent).frame(3, barHeight(value)));
    }

    std::vector<View> items{
        mark,
        HStack({.spacing = 2}, std::move(bars)).frame({.height = 18}),
        Text::timer(startedAt).font(Font::system(13, Font::semibold)).monospacedDigit().foreground(Palette::ink),
    };
    // In the fixed-width card the spacer pushes the stop button to the right edge; the plain pill
    // has no spare width to fill.
    if (question) items.push_back(Spacer(0));
    items.push_back(stopButton(stop));

    View line = HStack({.spacing = 10}, std::move(items))
                    .padding(EdgeInsets{.leading = 14, .trailing = 6})
                    .frame({.height = lineHeight})
                    .help(problem ? recordingProblemMessage(*problem) : "Йде запис. Натисніть, щоб відкрити Tovira");

    if (!question) return line.background(pillSurface(Capsule())).fixedSize();

    // The answer's callback carries its own copy of the question, so it does not depend on this
    // value still existing when a button is pressed.
    const CallQuestion asked = *question;
    View answer = CallPromptCard::Answer{
        .text = callEndedText(asked.call),
        .primary = "Зупинити",
        .secondary = "Продовжити",
        .act =
            [asked](CallPromptCard::Choice choice) {
                if (choice == CallPromptCard::Choice::primary) {
                    if (asked.stop) asked.stop();
                } else if (asked.keep) {
                    // Any choice other than the primary one means keep recording; either callback
                    // may be empty, and then the press does nothing.
                    asked.keep();
                }
            },
    };
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                  {line, Rectangle().fill(Palette::hairline.opacity(0.6)).frame({.height = 1, .maxWidth = infinity}),
                   answer.padding(EdgeInsets{.top = 12, .leading = 14, .bottom = 14, .trailing = 14})})
        .frame({.width = pillWideWidth})
        .background(pillSurface(RoundedRectangle(20)))
        .fixedSize();
}

}  // namespace tovira
