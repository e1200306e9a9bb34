/*
 * Draws one meeting's card: the meta line and the title come first, then pieces chosen by the kind
 * of content the card holds. TodayCard::body() dispatches on that variant to one of four helpers,
 * and what they return joins the same vertical stack. The wording, counts and colours that need no
 * drawing are worked out in static functions, which take plain values and are called back by the
 * helpers. Nothing is kept between draws, so the card value alone decides what is shown.
 */
#include "ui/main/today_card.h"

#include <cmath>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/main/processing_bar.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// The Ukrainian plural forms of a count.
struct Forms {
    std::string_view one;
    std::string_view few;
    std::string_view many;
};

// The last digit picks the form, except that numbers ending in 11 to 14 take `many`. So 21 takes
// `one` but 11 takes `many`, and 23 takes `few` but 113, whose last two digits are 13, takes
// `many`. The count must not be negative: its remainders would be negative too and match neither
// test. countChips() passes counts from 1 only.
std::string countText(int count, const Forms& forms) {
    const int lastDigit = count % 10;
    const int lastTwo = count % 100;
    std::string_view form = forms.many;
    if (lastDigit == 1 && lastTwo != 11) {
        form = forms.one;
    } else if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14)) {
        form = forms.few;
    }
    return std::to_string(count) + " " + localized(form);
}

// The line and the chips row stand directly in the card's stack.
std::vector<View> readyContent(const TodayPage::Card::Ready& ready) {
    std::vector<View> pieces;
    if (ready.line) {
        pieces.push_back(Text(*ready.line)
                             .font(Font::system(13))
                             .lineSpacing(3)
                             .foreground(Palette::inkSecondary)
                             .lineLimit(3)
                             .fixedSize(false, true));
    }
    std::vector<View> chips;
    for (const CountChip& chip : TodayCard::countChips(ready)) chips.emplace_back(chip);
    // With no count from 1 the row is left out, so the card's stack gets no empty child.
    if (!chips.empty()) pieces.push_back(HStack({.alignment = VerticalAlignment::center, .spacing = 6}, std::move(chips)));
    return pieces;
}

View liveContent(const TodayPage::Card::Live& live) {
    return HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                  {Circle().fill(Palette::recordRed).frame(7, 7),
                   Text(localized("Йде запис · ")) + Text::timer(live.since)})
        .font(Font::system(12, Font::semibold))
        .foreground(Palette::alertText)
        .monospacedDigit();
}

View processingContent(const TodayPage::Card::Processing& processing) {
    std::vector<View> heading{Text(processing.title).fontWeight(Font::semibold), Spacer()};
    // The percentage appears only when there is a progress value; without one the heading is the
    // title alone, and the bar below is handed the empty value together with `isActive`.
    if (processing.progress) {
        heading.push_back(
            Text(TodayCard::percentText(*processing.progress)).foreground(Palette::inkSecondary).monospacedDigit());
    }
    std::vector<View> steps;
    for (const TodayCard::StepLabel& label : TodayCard::stepLabels(processing.step)) {
        steps.push_back(Text(label.text).fontWeight(label.weight).foreground(label.color));
    }
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                  {
                      HStack(std::move(heading)).font(Font::system(12)),
                      ProcessingBar{.progress = processing.progress, .isActive = processing.isActive},
                      HStack({.alignment = VerticalAlignment::center, .spacing = 14}, std::move(steps))
                          .font(Font::system(12)),
                  })
        .padding(Edges::top, 2);
}

View attentionContent(const TodayPage::Card::Attention& attention) {
    return Text(attention.text)
        .font(Font::system(13, Font::semibold))
        .foreground(Palette::warningOrange)
        .lineLimit(3)
        .fixedSize(false, true);
}

}  // namespace

std::vector<CountChip> TodayCard::countChips(const TodayPage::Card::Ready& ready) {
    std::vector<CountChip> chips;
    // `one` and `few` are spelled alike for this word, so 1 and 3 both give "рішення" while 5
    // gives "рішень". All three forms are still passed because countText() picks by position.
    if (ready.decisions >= 1) {
        chips.push_back({countText(ready.decisions, {"рішення", "рішення", "рішень"}), Palette::decisionInk,
                         Palette::decisionSoft});
    }
    if (ready.actions >= 1) {
        chips.push_back({countText(ready.actions, {"крок", "кроки", "кроків"}), Palette::stepInk, Palette::stepSoft});
    }
    if (ready.questions >= 1) {
        chips.push_back({countText(ready.questions, {"питання", "питання", "питань"}), Palette::questionInk,
                         Palette::questionSoft});
    }
    return chips;
}

// Cutting instead of rounding holds "100 %" back until progress reaches 1: 0.996 becomes 99.6 and
// shows "99 %".
std::string TodayCard::percentText(double progress) {
    return std::to_string(static_cast<long long>(std::trunc(progress * 100))) + " %";
}

// The recording step is done in every case, as a card gets here only with a recording behind it.
// Step 0 leaves the other two waiting, 1 makes the text current, 2 ticks the text and makes the
// summary current, and 3 or more ticks all three.
std::array<TodayCard::StepLabel, 3> TodayCard::stepLabels(int step) {
    const StepLabel done{"", Palette::readyGreen, Font::semibold};
    const StepLabel current{"", Palette::ink, Font::semibold};
    const StepLabel waiting{"", Palette::inkSecondary, Font::regular};
    // The look is taken by value, so each label fills in its own copy and the three templates can
    // be reused.
    auto label = [](StepLabel look, std::string_view text) {
        look.text = localized(text);
        return look;
    };
    return {
        label(done, "Запис ✓"),
        step >= 2 ? label(done, "Текст ✓") : label(step == 1 ? current : waiting, "Текст"),
        step > 2 ? label(done, "Підсумок ✓") : label(step == 2 ? current : waiting, "Підсумок"),
    };
}

View TodayCard::body() const {
    std::vector<View> stack{
        Text(card.meta).font(Font::system(12, Font::medium)).foreground(Palette::inkSecondary).monospacedDigit(),
        Text(card.title).font(Font::system(16, Font::bold)).lineSpacing(2).lineLimit(2).fixedSize(false, true),
    };
    // The explicit return type lets a branch return a braced list of one view. A new alternative
    // in Content needs its own branch here, because the lambda would otherwise end without
    // returning a value.
    const std::vector<View> content = std::visit(
        [](const auto& value) -> std::vector<View> {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, TodayPage::Card::Ready>) return readyContent(value);
            if constexpr (std::is_same_v<Value, TodayPage::Card::Live>) return {liveContent(value)};
            if constexpr (std::is_same_v<Value, TodayPage::Card::Processing>) return {processingContent(value)};
            if constexpr (std::is_same_v<Value, TodayPage::Card::Attention>) return {attentionContent(value)};
        },
        card.content);
    stack.insert(stack.end(), content.begin(), content.end());
    // The frame comes before the background so that the white of the card fills the whole space
    // given to it, however short the content is.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 10}, std::move(stack))
        .padding(18)
        .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(RoundedRectangle(18).fill(Palette::card).shadow(Color::gray(0.09, 0.06), 1, 0, 1))
        .contentShape(Shape::roundedRectangle(18))
        .accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace tovira
