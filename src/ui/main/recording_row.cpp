/*
 * Builds the sidebar button for a recording from its `state`: a red dot, a headline and, where
 * there is something to say, a second line with a problem or the running time.
 */
#include "ui/main/recording_row.h"

#include "ui/kit/kit.h"
#include "ui/recording/recording_problem_text.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// The dot is dimmed, halo included, until the recording really runs.
View dot(bool live) {
    // The halo lies behind the dot without taking room of its own.
    return Circle()
        .fill(Palette::recordRed)
        .frame(9, 9)
        .background(Circle().fill(Palette::recordRed.opacity(0.25)).frame(17, 17))
        .opacity(live ? 1 : 0.4);
}

}  // namespace

View RecordingRow::body() const {
    std::vector<View> lines{
        Text(state.isRecording() ? "Йде запис" : "Вмикаємо запис…").font(Font::system(13, Font::semibold)),
    };
    // A problem takes the place of the timer, even while recording. Starting without a problem
    // leaves this empty, and the row has one line.
    std::optional<View> second;
    if (problem) {
        second = Text("⚠︎ " + recordingProblemTitle(*problem));
    } else if (state.isRecording()) {
        // `since()` holds a value here because `isRecording()` tests exactly that. The explicit
        // `View` gives both branches one type.
        second = callApp ? HStack({.spacing = 0}, {Text(*callApp + " · "), Text::timer(*state.since())})
                         : View(Text::timer(*state.since()));
    }
    if (second) {
        lines.push_back(second->font(Font::system(12))
                            .monospacedDigit()
                            .foreground(Palette::inkInverse.opacity(0.75))
                            .lineLimit(1));
    }
    View label = HStack({.spacing = 10},
                        {
                            dot(state.isRecording()),
                            VStack({.alignment = HorizontalAlignment::leading, .spacing = 2}, std::move(lines)),
                            Spacer(),
                        })
                     .foreground(Palette::inkInverse)
                     .padding(10)
                     .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                     .background(RoundedRectangle(11).fill(Palette::ink))
                     .contentShape(RoundedRectangle(11));
    // An unset `select` becomes an action that does nothing, as calling an empty `std::function`
    // would throw.
    return Button(label, select ? select : [] {}).buttonStyle(PlainButtonStyle()).help("Показати запис");
}

}  // namespace tovira
