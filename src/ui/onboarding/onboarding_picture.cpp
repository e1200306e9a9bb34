/*
 * Draws the picture column for the current step. body() picks one builder by step, each returns a
 * list of views, and body() stacks them 18 points apart. Levels, progress and test results come
 * from `state`; where there is nothing measured to show, demo bars stand in. The dictation and
 * done steps are handed to their own picture types. The reduced-motion setting is passed to the
 * builders that animate, which then show the same content without the movement.
 */
#include "ui/onboarding/onboarding_picture.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/localized.h"
#include "base/text.h"
#include "records/app_locale.h"
#include "records/time_text.h"
#include "ui/kit/kit.h"
#include "ui/onboarding/bar_heights.h"
#include "ui/onboarding/key_and_menu_bar_pictures.h"
#include "ui/onboarding/onboarding_cards.h"
#include "ui/style/palette.h"
#include "ui/style/record_glow.h"

namespace tovira {

using namespace kit;
using Result = OnboardingCheck::Result;

namespace {

View glowing(View content, bool small = false) { return RecordGlow{.small = small}.body(std::move(content)); }

// Picks one side out of the paired history and keeps its order, so two lanes made from the same
// history match bar for bar. An empty history gives an empty list.
std::vector<float> side(const std::vector<OnboardingCheck::Levels>& history, bool others) {
    std::vector<float> levels;
    for (const auto& pair : history) levels.push_back(others ? pair.others : pair.me);
    return levels;
}

std::optional<Animation> unlessReduced(bool reduceMotion, Animation animation) {
    if (reduceMotion) return std::nullopt;
    return animation;
}

// Without an animation the view comes back unchanged. Together with unlessReduced() this lets the
// builders handle reduced motion without branches of their own.
View animated(View view, std::optional<Animation> animation, Key value) {
    return animation ? view.animation(*animation, value) : view;
}

}  // namespace

std::string menuBarClockText(Date now, const Calendar& calendar) {
    // Ukrainian writes short weekday names in lower case, so the first letter is raised: "ср"
    // becomes "Ср". Text carries its namespace here because kit has a Text as well.
    return tovira::Text::capitalizedFirstCharacter(calendar.formatPattern(now, "EEE")) + " " + calendar.format(now, "jmm");
}

// Ignores micLevel unless access is allowed, so a leftover reading cannot move the rings. At 0
// they rest at their base opacity and natural size.
double OnboardingPicture::ringLevel() const {
    return state.microphone == RecordingPermissions::Status::allowed ? static_cast<double>(state.micLevel) : 0;
}

std::optional<std::string> OnboardingPicture::speechNote() const {
    // The note appears only between the two finishes: speech is ready and a summary model exists
    // but is not. With no summary model, or once it is ready too, there is no note.
    if (state.speech && state.speech->isReady && state.summary && !state.summary->isReady) {
        return localized("Готово першим: текст з’явиться вже за хвилину");
    }
    return std::nullopt;
}

bool OnboardingPicture::othersCheckIsLive() const {
    // A result other than idle keeps the lane live after the run ends, so the measured bars stay
    // and the demo bars do not return.
    return state.othersCheck.isRunning || state.othersCheck.others != Result::idle;
}

std::string OnboardingPicture::testTime() const {
    // Shows whole seconds and stops at 5, the length the record button promises: 3.8 counts as 3
    // and 5.2 as 5.
    return timeText(std::min(std::floor(state.test.elapsed), 5.0));
}

View OnboardingPicture::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    std::vector<View> items;
    switch (state.step) {
        case OnboardingStep::welcome: items = welcome(); break;
        case OnboardingStep::models: items = models(reduceMotion); break;
        case OnboardingStep::microphone: items = microphone(reduceMotion); break;
        case OnboardingStep::otherApps: items = otherApps(reduceMotion); break;
        case OnboardingStep::check: items = check(); break;
        case OnboardingStep::dictation:
            items = DictationPicture{state.dictation, tryField, reduceMotion}.items();
            break;
        // The clock shows the moment the state was made, not the moment of drawing.
        case OnboardingStep::done: items = MenuBarPicture{state, menuBarClockText(state.now, appCalendar())}.items(); break;
    }
    return VStack({.spacing = 18}, std::move(items)).frame({.maxWidth = infinity, .maxHeight = infinity});
}

std::vector<View> OnboardingPicture::welcome() const {
    View mark = HStack({.spacing = 6}, {RoundedRectangle(4).fill(Palette::onAccent).frame(7, 20),
                                        RoundedRectangle(4).fill(Palette::onAccent).frame(7, 34),
                                        RoundedRectangle(4).fill(Palette::onAccent).frame(7, 24)})
                    .frame(78, 78)
                    .background(RoundedRectangle(26).fill(Palette::accent));
    View lanes = VStack({.spacing = 10},
                        {LaneCard{localized("Я · мікрофон"), std::nullopt, demoBarHeights(1.7, 5, 32), Palette::ink, 34},
                         LaneCard{localized("Співрозмовники · звук дзвінка"), std::nullopt, demoBarHeights(0.9, 5, 30),
                                  Palette::bookmark, 34}})
                     .accessibilityHidden();
    return {glowing(mark).accessibilityHidden(), lanes};
}

std::vector<View> OnboardingPicture::models(bool reduceMotion) const {
    const double p = state.modelsProgress;
    const auto percent = static_cast<std::int64_t>(std::floor(p * 100));
    // The full-length fill is uncovered by a mask that widens from the leading edge. With 6 points
    // of padding in a 240-point bar the fill runs from 6 to 234, hence 228 and 6: at 0.5 the mask
    // ends at 120, at 1 it ends at 234. At 0 the mask is still 6 points wide, so the opacity hides
    // what it would show.
    View fill = glowing(Capsule().fill(Palette::accent).padding(6), true)
                    .mask(Rectangle().frame(p * 228 + 6, 72), Alignment::leading())
                    .opacity(p > 0 ? 1 : 0);
    // The order is the drawing order: the percentage comes last and stays on top of the fill. For
    // assistive technology the whole bar is one element with one label.
    View bar = ZStack({.alignment = Alignment::leading()},
                      {Capsule().fill(Palette::card), Capsule().strokeBorder(Palette::hairline, 2), fill,
                       kit::Text(localized("%lld %%", percent))
                           .font(Font::system(22, Font::bold))
                           .tracking(-0.3)
                           .monospacedDigit()
                           .frame({.maxWidth = infinity})})
                   .frame(240, 72)
                   .accessibilityElement(AccessibilityChildren::ignore)
                   .accessibilityLabel(localized("Моделі завантажено на %lld %%", percent));
    // The key comes from the exact progress, not the rounded percentage, so the bar also moves
    // between two whole percents.
    bar = animated(bar, unlessReduced(reduceMotion, Animation::easeInOut(0.6)), Key::fromHash(std::hash<double>{}(p)));
    std::vector<View> cards;
    if (state.speech) cards.push_back(ModelCard{*state.speech, speechNote()});
    if (state.summary) cards.push_back(ModelCard{*state.summary, std::nullopt});
    return {bar, VStack({.spacing = 10}, std::move(cards))};
}

std::vector<View> OnboardingPicture::microphone(bool reduceMotion) const {
    const double level = ringLevel();
    struct Ring {
        double diameter, lineWidth, base, k;
    };
    std::vector<View> layers;
    // Each ring has its diameter, line width, opacity at rest and growth at level 1. At level 0.5
    // the outer ring has opacity 0.25 + 0.25 = 0.5 and scale 1.05, while the inner one already
    // reaches full opacity. With reduced motion the scale stays at 1, and the opacity alone still
    // follows the voice.
    for (const Ring ring : {Ring{220, 2, 0.25, 0.10}, Ring{170, 3, 0.45, 0.07}, Ring{124, 4, 0.75, 0.04}}) {
        layers.push_back(Circle()
                             .strokeBorder(Palette::accent.opacity(ringOpacity(ring.base, level)), ring.lineWidth)
                             .frame(ring.diameter, ring.diameter)
                             .scaleEffect(reduceMotion ? 1 : 1 + level * ring.k));
    }
    layers.push_back(glowing(Image("mic")
                                 .font(Font::system(36))
                                 .foreground(Palette::onAccent)
                                 .frame(92, 92)
                                 .background(Circle().fill(Palette::accent))));
    View meter = animated(ZStack(std::move(layers)).frame(220, 220), unlessReduced(reduceMotion, Animation::easeOut(0.12)),
                          Key::fromHash(std::hash<double>{}(level)))
                     .accessibilityHidden();
    View hint = kit::Text(localized("Говоріть — кільця покажуть рівень звуку"))
                    .font(Font::system(13))
                    .foreground(Palette::inkSecondary)
                    .multilineTextAlignment(TextAlignment::center)
                    .fixedSize(false, true);
    return {meter, hint};
}

std::vector<View> OnboardingPicture::otherApps(bool reduceMotion) const {
    // Until the check is live, the second lane shows demo bars at opacity 0.28. The first lane
    // shows demo bars in both cases, since this step measures only the other side.
    const bool live = othersCheckIsLive();
    std::vector<double> bars = live ? historyBarHeights(side(state.othersCheck.history, true), 3, 30)
                                    : demoBarHeights(0.9, 5, 30);
    View second = View(LaneCard{localized("Співрозмовники · сигнал перевірки"), std::nullopt, std::move(bars),
                                Palette::bookmark, 34})
                      .opacity(live ? 1 : 0.28);
    // Keyed on `live`, not on the levels, so the fade belongs to the switch from demo to real bars
    // and not to every new reading.
    second = animated(second, unlessReduced(reduceMotion, Animation::easeInOut(0.5)), live);
    View lanes = VStack({.spacing = 10},
                        {LaneCard{localized("Я · мікрофон"), std::nullopt, demoBarHeights(2.3, 3, 12), Palette::ink, 34},
                         second})
                     .accessibilityHidden();
    View hint = HStack({.spacing = 8}, {Image("speaker.wave.2").font(Font::system(15)),
                                        kit::Text(localized("Тихий сигнал має пройти через другу доріжку")).fixedSize(false, true)})
                    .font(Font::system(13))
                    .foreground(Palette::inkSecondary);
    return {lanes, hint};
}

std::vector<View> OnboardingPicture::check() const {
    const OnboardingCheck::State& test = state.test;
    // Before the first test there is nothing to plot, so only the microphone is drawn. A running
    // test shows the lanes, and a finished one adds the transcript below them.
    if (!test.isRunning && !state.testDone) {
        return {ZStack({Circle().strokeBorder(Palette::accent.opacity(0.3), 2).frame(200, 200),
                        glowing(Image("mic")
                                    .font(Font::system(44))
                                    .foreground(Palette::onAccent)
                                    .frame(120, 120)
                                    .background(Circle().fill(Palette::accent)))})
                    .accessibilityHidden()};
    }
    const std::string time = testTime();
    std::vector<View> items{
        LaneCard{localized("Я"), time, historyBarHeights(side(test.history, false), 3, 30), Palette::ink, 30},
        LaneCard{localized("Співрозмовники"), time, historyBarHeights(side(test.history, true), 3, 30),
                 Palette::bookmark, 30}};
    if (state.testDone) {
        // transcript() gives an empty view when there is no text state to show. Leaving it out
        // keeps an empty item from the list.
        if (View box = transcript(); !box.isEmpty()) items.push_back(box);
    }
    return {VStack({.spacing = 10}, std::move(items))};
}

View OnboardingPicture::transcript() const {
    using Case = OnboardingState::TestText::Case;
    const auto& text = state.testText;
    View content;
    auto message = [](const std::string& line) {
        return kit::Text(line).font(Font::system(13)).foreground(Palette::inkSecondary).fixedSize(false, true);
    };
    switch (text.kind) {
        // Returns before the card styling below, because padding and a background would turn the
        // empty view into a blank card.
        case Case::none: return {};
        case Case::waitingForModel: content = message(localized("Текст з’явиться після завантаження")); break;
        case Case::recognizing: content = message(localized("Розпізнаємо текст…")); break;
        case Case::nothingSaid:
            content = message(localized("Слів не розібрали. Спробуйте ще раз, ближче до мікрофона."));
            break;
        case Case::failed: content = message(localized("Не вдалося розпізнати: ") + text.message); break;
        case Case::said: {
            // Every speaker other than "others" counts as the user. The pointers lead into
            // state.testText, which does not change during this call.
            std::vector<const TranscriptSegment*> mine;
            for (const auto& segment : text.segments) {
                if (segment.speaker != "others") mine.push_back(&segment);
            }
            // Needs at least one segment, which the `said` case promises; front() on an empty list
            // is undefined. The user's own first segment is preferred, and the other side's is
            // used only when the user said nothing.
            const TranscriptSegment& first = mine.empty() ? text.segments.front() : *mine.front();
            std::string body;
            if (mine.empty()) {
                body = first.text;
            } else {
                // Joins all of the user's segments with single spaces under the time of the first
                // one. Segments "Так" at 1 s and "добре" at 4 s read "Так добре", marked with 1 s.
                for (const auto* segment : mine) body += (body.empty() ? "" : " ") + segment->text;
            }
            content = VStack(
                {.alignment = HorizontalAlignment::leading, .spacing = 2},
                {kit::Text(timeText(first.start) + " · " +
                      localized(first.speaker == "others" ? "Співрозмовники" : "Я"))
                     .font(Font::system(12, Font::semibold))
                     .foreground(Palette::inkSecondary),
                 kit::Text(body).font(Font::system(14)).lineSpacing(2).lineLimit(3).truncationMode(TruncationMode::tail)});
            break;
        }
    }
    return content.padding(EdgeInsets{.top = 12, .leading = 14, .bottom = 12, .trailing = 14})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(12).fill(Palette::card));
}

}  // namespace tovira
