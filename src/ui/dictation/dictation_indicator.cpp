/*
 * Draws the dictation pill from plain values. The phase picks the content: level bars, a spinner
 * with one of two texts, or a notice; that content then gets one shared dark capsule styling.
 * Nothing is kept between calls, so a changed phase or level shows once the body is built again
 * with the new values.
 */
#include "ui/dictation/dictation_indicator.h"

#include "base/text.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

// The 4 points are the height in silence and 14 the range added by sound: weight 1 at level 1
// gives 18, which just fills the row's frame, while weight 0.45 at level 0.5 gives 7.15.
double LevelBars::barHeight(double weight, float level) { return weight * (static_cast<double>(level) * 14) + 4; }

View LevelBars::body() const {
    std::vector<View> bars;
    for (const double weight : weights) {
        bars.push_back(Capsule().fill(Palette::accent).frame(3, barHeight(weight, level)));
    }
    return HStack({.spacing = 3}, std::move(bars))
        .frame({.height = 18})
        .animation(Animation::linear(0.08), Key(static_cast<double>(level)));
}

View DictationIndicator::body() const {
    std::vector<View> content;
    switch (phase.kind) {
        case DictationPhase::Case::idle:
            break;
        case DictationPhase::Case::listening:
            content = {LevelBars{level}, kit::Text("Слухаю")};
            break;
        case DictationPhase::Case::recognizing:
            if (isFirstLoad) {
                content = {ProgressView().controlSize(ControlSize::small),
                           VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                                  {kit::Text("Готую розпізнавання…"),
                                   kit::Text("Уперше — до пів хвилини")
                                       .font(Font::system(11))
                                       .foreground(Color::white().opacity(0.7))})};
            } else {
                content = {ProgressView().controlSize(ControlSize::small), kit::Text("Розпізнаю…")};
            }
            break;
        case DictationPhase::Case::notice: {
            View text = kit::Text(phase.text);
            // The limit counts characters, not bytes: 20 Cyrillic letters take 40 bytes in UTF-8
            // and must still stay on one line. A notice of 34 characters keeps its own width; one
            // of 35 gets the fixed width. The qualifier is needed because kit has a Text too.
            if (tovira::Text::characters(phase.text).size() >= wrapsFrom) {
                text = text.fixedSize(false, true).frame(FrameOptions{.width = noticeWidth, .alignment = Alignment::leading()});
            }
            content = {kit::Text::symbol("exclamationmark.circle.fill").foreground(Palette::accent),
                       text.identifier("dictationNotice")};
            break;
        }
    }
    // Idle leaves the content empty; returning here keeps the padding and background below from
    // drawing a pill with nothing in it.
    if (content.empty()) return View();
    return HStack({.spacing = 10}, std::move(content))
        .font(Font::system(13, Font::semibold))
        .foreground(Color::white())
        .padding(EdgeInsets{.top = 11, .leading = 15, .bottom = 11, .trailing = 15})
        .frame({.minHeight = 40})
        .background(RoundedRectangle(20).fill(Color::rgb(0.09, 0.09, 0.10, 0.94)).shadow(Color::black().opacity(0.25), 10, 0, 3))
        .colorScheme(ColorScheme::dark)
        .fixedSize();
}

}  // namespace tovira
