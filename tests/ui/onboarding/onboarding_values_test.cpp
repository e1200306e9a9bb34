/*
 * Checks the values behind the first-run pages without building a view tree: step arithmetic, the
 * default state, the primary button, bar heights, the wave line, the sentences and the clock. The
 * tests call the functions directly, with an OnboardingState or plain numbers, and compare the
 * results. They share no fixture and keep nothing between them, so they can run in any order.
 * Several expected texts depend on rounding, clamping or truncation, and the numbers here pin
 * those down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "ui/onboarding/bar_heights.h"
#include "ui/onboarding/onboarding_page.h"
#include "ui/onboarding/onboarding_picture.h"
#include "ui/onboarding/onboarding_state.h"
#include "ui/onboarding/onboarding_step.h"
#include "ui/onboarding/onboarding_words.h"
#include "ui/onboarding/wave_line.h"

namespace tovira {
namespace {

using Status = RecordingPermissions::Status;
using Case = OnboardingAction::Case;
using Step = OnboardingStep;

// Raw values run from 0 to 6 while the labels count from 1, so otherApps, raw value 3, reads as
// step 4 of 7. A number outside that range, or a request for the step before welcome, gives
// nullopt and not the nearest step.
TEST(OnboardingValuesTest, StepsFollowTheirRawValues) {
    EXPECT_EQ(previous(Step::models), Step::welcome);
    EXPECT_EQ(previous(Step::done), Step::dictation);
    EXPECT_EQ(previous(Step::welcome), std::nullopt);
    EXPECT_EQ(onboardingStep(7), std::nullopt);
    EXPECT_EQ(onboardingStep(-1), std::nullopt);
    EXPECT_EQ(onboardingStep(3), Step::otherApps);
    EXPECT_EQ(OnboardingPage::dotLabel(Step::otherApps), "Крок 4: Звук дзвінка");
    EXPECT_EQ(OnboardingPage::counterText(Step::done), "Крок 7 з 7");
}

TEST(OnboardingValuesTest, AFreshStateStartsAtWelcomeWithOnlyTheThreeSwitchesOn) {
    const OnboardingState state;
    EXPECT_EQ(state.step, Step::welcome);
    EXPECT_TRUE(state.canTest && state.showsMenuBarIcon && state.offersCalls);
    // These flags are joined into one expectation, so a failure says that some default is on but
    // not which one.
    EXPECT_FALSE(state.isOffline || state.isAsking || state.testDone || state.opensAtLogin ||
                 state.loginNeedsApproval || state.dictation.isEnabled || state.dictation.isTrusted ||
                 state.dictation.isListening || state.dictation.speechReady || state.othersCheck.isRunning);
    EXPECT_EQ(state.testText, OnboardingState::TestText::none());
    EXPECT_EQ(state.dictation.key, DictationKey::rightCommand);
    EXPECT_EQ(state.microphone, Status::notAsked);
    EXPECT_FALSE(state.speech || state.summary || state.loginError);
}

TEST(OnboardingValuesTest, ThePrimaryButtonFollowsTheStepAndTheState) {
    // An empty set leaves the default state as it is, a missing action means the button has
    // nothing to do, and target is compared for go actions only.
    struct Row {
        Step step;
        std::function<void(OnboardingState&)> set;
        std::string title;
        std::optional<Case> action;
        Step target = Step::welcome;
    };
    // On the check step a running recording outranks a finished one, and a state that cannot test
    // moves on to dictation instead of offering to record.
    const std::vector<Row> rows{
        {Step::welcome, {}, "Почати", Case::go, Step::models},
        {Step::models, {}, "Далі", Case::go, Step::microphone},
        {Step::microphone, [](auto& s) { s.microphone = Status::allowed; }, "Далі", Case::go, Step::otherApps},
        {Step::microphone, [](auto& s) { s.microphone = Status::denied; }, "Пізніше", Case::go, Step::otherApps},
        {Step::microphone, [](auto& s) { s.microphone = Status::unknown; }, "Продовжити", Case::askMicrophone},
        {Step::microphone, [](auto& s) { s.microphone = Status::notAsked; }, "Продовжити", Case::askMicrophone},
        {Step::otherApps, [](auto& s) { s.otherApps = Status::notAsked; }, "Продовжити", Case::askOtherApps},
        {Step::otherApps, [](auto& s) { s.otherApps = Status::denied; }, "Пізніше", Case::go, Step::check},
        // Unknown moves on here, where it asks on the microphone step.
        {Step::otherApps, [](auto& s) { s.otherApps = Status::unknown; }, "Далі", Case::go, Step::check},
        {Step::check, [](auto& s) { s.test.isRunning = true; s.testDone = true; }, "Записуємо…", std::nullopt},
        {Step::check, [](auto& s) { s.testDone = true; s.canTest = false; }, "Далі", Case::go, Step::dictation},
        {Step::check, {}, "Записати 5 с", Case::recordTest},
        {Step::check, [](auto& s) { s.canTest = false; }, "Далі", Case::go, Step::dictation},
        {Step::dictation, [](auto& s) { s.dictation.isEnabled = true; }, "Далі", Case::go, Step::done},
        {Step::dictation, {}, "Не зараз", Case::go, Step::done},
        {Step::done, {}, "Відкрити Tovira", Case::finish},
    };
    for (const Row& row : rows) {
        OnboardingState state;
        state.step = row.step;
        if (row.set) row.set(state);
        const PrimaryButton button = primaryButton(state);
        EXPECT_EQ(button.title, row.title) << rawValue(row.step);
        // Fatal, because the checks below dereference the button's action and rely on both sides
        // having one.
        ASSERT_EQ(button.action.has_value(), row.action.has_value()) << row.title;
        if (!row.action) continue;
        EXPECT_EQ(button.action->kind, *row.action) << row.title;
        if (*row.action == Case::go) EXPECT_EQ(button.action->step, row.target) << row.title;
    }
}

TEST(OnboardingValuesTest, BarHeights) {
    const auto demo = demoBarHeights(1.7, 5, 32);
    ASSERT_EQ(demo.size(), 34u);
    EXPECT_EQ(std::vector<double>(demo.begin(), demo.begin() + 5), (std::vector<double>{5, 19, 11, 30, 18}));
    EXPECT_EQ(demoBarHeights(0.9, 5, 30).front(), 5);

    // Up to 34 levels give one bar apiece, so an empty history gives no bars and the three levels
    // below give three.
    EXPECT_TRUE(historyBarHeights({}, 3, 30).empty());
    // Out of range levels are clamped.
    EXPECT_EQ(historyBarHeights({-1, 0.5f, 2}, 3, 30), (std::vector<double>{3, 16.5, 30}));
    std::vector<float> levels(34, 0);
    EXPECT_EQ(historyBarHeights(levels, 3, 30).size(), 34u);
    // 35 levels: the last bucket covers levels 33 and 34 and keeps the peak.
    levels.push_back(1);
    auto squeezed = historyBarHeights(levels, 3, 30);
    ASSERT_EQ(squeezed.size(), 34u);
    EXPECT_EQ(squeezed.back(), 30);
    EXPECT_EQ(squeezed[32], 3);
    // 50 levels: the first bucket is level 0 alone, the third levels 2 and 3.
    std::vector<float> fifty(50, 0);
    fifty[1] = 1;
    fifty[3] = 0.5f;
    // The expected bounds agree with a bucket i that starts at i * 50 / 34 rounded down: 0, 1, 2
    // and 4 for the first four. Bucket 2 therefore peaks at 0.5, which is 5 on a scale of 0 to 10.
    auto buckets = historyBarHeights(fifty, 0, 10);
    EXPECT_EQ(buckets[0], 0);
    EXPECT_EQ(buckets[1], 10);
    EXPECT_EQ(buckets[2], 5);
}

TEST(OnboardingValuesTest, TheWaveIsSampledEveryFourPointsAndAZeroWidthDrawsNothing) {
    auto xs = [](double width) {
        std::vector<double> points;
        // The rectangle starts at x 10, yet the expected points start at 0: the path is measured
        // from its own left edge.
        const kit::Path path = WaveLine{}.path({{10, 0}, {width, 20}});
        for (const auto& element : path.elements()) {
            // The phase divides by the width, so a zero width could turn into 0 / 0 and put NaN
            // into the path.
            EXPECT_FALSE(std::isnan(element.to.y));
            points.push_back(element.to.x);
        }
        return points;
    };
    // The 0 appears twice, once as the start of the path and once as the first sample. Width 10
    // stops at 8, the last multiple of four inside it, while width 12 includes its right end.
    EXPECT_EQ(xs(10), (std::vector<double>{0, 0, 4, 8}));
    EXPECT_EQ(xs(12).back(), 12);
    EXPECT_EQ(xs(0), std::vector<double>{0});
    EXPECT_EQ(xs(-5), std::vector<double>{0});
    const kit::Path wave = WaveLine{}.path({{0, 0}, {12, 20}});
    const auto& middle = wave.elements();
    // Element 2 is the sample at x 4. The phase there is 4 * 6π / 12 = 2π, so the expected height
    // is the middle line, 10.
    EXPECT_NEAR(middle[2].to.y, 10 + 4 * std::sin(4 * 6 * M_PI / 12), 1e-9);
}

TEST(OnboardingValuesTest, TheTextsComputeSizesAndPercentagesAsWritten) {
    struct Row {
        std::int64_t bytes;
        std::int64_t gigabytes;
    };
    // Sizes round to the nearest decimal gigabyte with halves going up, but not below 1: 400 MB
    // would round to 0 and still reads as 1.
    for (const Row row : {Row{0, 1}, Row{400'000'000, 1}, Row{1'400'000'000, 1}, Row{1'500'000'000, 2},
                          Row{2'500'000'000, 3}, Row{6'400'000'000, 6}}) {
        EXPECT_EQ(OnboardingWords::gigabytes(row.bytes), row.gigabytes) << row.bytes;
    }
    OnboardingState state;
    // The percentage is cut, not rounded to nearest, after scaling: 42.9 reads as 42.
    state.modelsProgress = 0.429;
    state.speech = OnboardingState::Model{.title = "Розпізнавання мовлення", .isReady = true};
    state.summary = OnboardingState::Model{.title = "Підсумки"};
    EXPECT_EQ(OnboardingWords::donePlan(state), "Записуйте з іконки на панелі або Ctrl+R. Моделі довантажуються у фоні: 42 %.");
    // Both models are ready now, and that decides the sentence even though modelsProgress still
    // says 0.429.
    state.summary->isReady = true;
    state.showsMenuBarIcon = false;
    EXPECT_EQ(OnboardingWords::donePlan(state), "Записуйте з вікна Tovira або Ctrl+R. Моделі готові.");
}

TEST(OnboardingValuesTest, TheTopBarClockCapitalisesTheWeekdayAndFollowsTheLocalesClock) {
    // 2026-12-16 (a Wednesday) 14:05 UTC.
    const Date now{819'122'700};
    EXPECT_EQ(menuBarClockText(now, Calendar("uk_UA", "UTC")), "Ср 14:05");
    // The pieces are checked separately, so the test does not depend on which kind of space stands
    // between the time and PM.
    const std::string english = menuBarClockText(now, Calendar("en_US", "UTC"));
    EXPECT_EQ(english.substr(0, 4), "Wed ");
    EXPECT_NE(english.find("2:05"), std::string::npos);
    EXPECT_NE(english.find("PM"), std::string::npos);
}

}  // namespace
}  // namespace tovira
