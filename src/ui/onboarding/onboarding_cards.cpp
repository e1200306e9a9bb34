/*
 * Builds the small views of the first-run window: audio lanes, a model's download, the overall
 * model progress and a wave line. Each body is const and works from the struct's own fields, so a
 * view shows the values held when body was called. LaneCard sets LaneBars under its header, and
 * the progress drawings turn a share from 0 to 1 into a width.
 */
#include "ui/onboarding/onboarding_cards.h"

#include <cstddef>

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/onboarding/bar_heights.h"
#include "ui/onboarding/wave_line.h"
#include "ui/style/byte_size_text.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

View LaneBars::body() const {
    std::vector<View> bars;
    // The loop counts bars, not heights: with 10 heights the bars from index 10 on are 3 high, and
    // heights beyond laneBarCount are dropped. The strip so keeps its width, 34 * 4 + 33 * 3 = 235
    // for 34 bars.
    for (std::size_t i = 0; i < static_cast<std::size_t>(laneBarCount); ++i) {
        const double height = i < heights.size() ? heights[i] : 3;
        bars.push_back(RoundedRectangle(2).fill(color).frame(4, height));
    }
    return HStack({.alignment = VerticalAlignment::center, .spacing = 3}, std::move(bars));
}

View LaneCard::body() const {
    std::vector<View> header{Text(title), Spacer()};
    if (trailing) header.push_back(Text(*trailing).monospacedDigit());
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                  {HStack(std::move(header)).font(Font::system(11, Font::semibold)).foreground(Palette::inkSecondary),
                   View(LaneBars{bars, color}).frame({.height = height, .alignment = Alignment::leading()})})
        .padding(EdgeInsets{.top = 10, .leading = 12, .bottom = 10, .trailing = 12})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(12).fill(Palette::card));
}

// A note wins over a failure, so a card that has both shows the note alone.
std::optional<std::string> ModelCard::line() const {
    if (note) return note;
    if (model.failure) return localized("Не вдалося завантажити");
    return std::nullopt;
}

View ModelCard::body() const {
    // Taken out first so that the closure below holds a number and not a pointer to this card,
    // which may be gone when it runs.
    const double filled = fill();
    View bar = Capsule()
                   .fill(Palette::hairline)
                   .frame({.height = 6})
                   .overlay(GeometryReader([filled](Size size) {
                                // A share of 0.25 on a bar 200 wide gives 50. Nothing is clamped
                                // here, so the share has to stay within 0 to 1.
                                return Capsule().fill(Palette::accent).frame(size.width * filled, 6);
                            }),
                            Alignment::leading());
    std::vector<View> rows{
        HStack({Text(model.title).fontWeight(Font::semibold), Spacer(),
                Text(byteSizeText(model.bytes)).foreground(Palette::inkSecondary)})
            .font(Font::system(13)),
        bar};
    // line() gives text only for a note or a failure, so without a note the text is the failure's
    // and gets the orange.
    if (auto text = line()) {
        rows.push_back(Text(*text)
                           .font(Font::system(12, Font::semibold))
                           .foreground(note ? Palette::readyGreen : Palette::warningOrange)
                           .fixedSize(false, true));
    }
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8}, std::move(rows))
        .padding(EdgeInsets{.top = 12, .leading = 14, .bottom = 12, .trailing = 14})
        .background(RoundedRectangle(12).fill(Palette::card))
        .accessibilityElement(AccessibilityChildren::combine);
}

std::string ModelsPill::text() const {
    return isReady ? localized("Моделі готові") : localized("Моделі · %lld %%", percent);
}

View ModelsPill::body() const {
    // Ready fills all 44 whatever progress says; otherwise a progress of 0.5 gives 22.
    const double width = isReady ? 44 : progress * 44;
    View bar = Capsule()
                   .fill(Palette::hairline)
                   .frame(44, 6)
                   .overlay(Rectangle().fill(Palette::accent).frame(width, 6), Alignment::leading())
                   .clipShape(Shape::capsule());
    return HStack({.spacing = 8}, {bar, Text(text()).monospacedDigit()})
        .font(Font::system(12, Font::semibold))
        .padding(Edges::horizontal, 12)
        .frame({.height = 30})
        .background(Capsule().fill(Palette::card))
        .overlay(Capsule().strokeBorder(Palette::hairline, 1))
        .accessibilityElement(AccessibilityChildren::combine);
}

View WaveProgress::body() const {
    const ShapeView wave{Shape(WaveLine{})};
    return ZStack({wave.stroke(Palette::hairline, StrokeStyle{.lineWidth = 2, .lineCap = LineCap::butt}),
                   wave.stroke(Palette::accent, StrokeStyle{.lineWidth = 3, .lineCap = LineCap::round})
                       .mask(GeometryReader([fraction = fraction](Size size) {
                                 // The mask uncovers the accent wave from the left: a fraction of
                                 // 0.25 on a width of 300 shows 75. The wave itself keeps its
                                 // shape at every fraction.
                                 return Rectangle().frame(size.width * fraction, size.height);
                             }),
                             Alignment::leading())});
}

}  // namespace tovira
