/*
 * Renders the onboarding page from hand-made states and checks what a user can read, press and
 * reach, then checks a few pictures and cards through their computed values alone. In the page
 * tests a state goes into show, the resulting tree is searched by text or label, and pressed
 * controls leave their actions in a list. Nothing carries those actions out, so a page changes
 * only when a test edits its state and calls show again. That makes it possible to look at one
 * combination of flags at a time, including ones where two conditions compete for the same place.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/localized.h"
#include "ui/kit/accessibility_reach.h"
#include "ui/kit/kit_fixture.h"
#include "ui/onboarding/key_and_menu_bar_pictures.h"
#include "ui/onboarding/onboarding_cards.h"
#include "ui/onboarding/onboarding_page.h"
#include "ui/onboarding/onboarding_picture.h"

namespace tovira {
namespace {

using kit::Query;
using Status = RecordingPermissions::Status;
using Result = OnboardingCheck::Result;
using Case = OnboardingAction::Case;

class OnboardingPageTest : public kit::testing::KitTest {
protected:
    // The state is copied into shown first, because the builder reads that member whenever it runs
    // and the test may go on editing its own copy. The environment is passed through for tests
    // that need other than the defaults.
    void show(const OnboardingState& state, kit::EnvironmentValues environment = {}) {
        shown = state;
        // The plain text fills the slot for the input field, which the dictation test later looks
        // for on its page.
        KitTest::show([this] { return kit::View(OnboardingPage{shown, kit::Text("поле"), [this](const OnboardingAction& a) {
                                                      sent.push_back(a);
                                                  }}); },
                      {OnboardingPage::width, OnboardingPage::height}, environment);
    }
    bool has(const std::string& text) { return tree->find(Query::text(text)).has_value(); }
    // False covers both a missing node and one that refuses the press, so it can also show that a
    // button is absent.
    bool press(const std::string& text) {
        auto node = tree->find(Query::text(text));
        return node && node->press();
    }
    static OnboardingState at(OnboardingStep step) {
        OnboardingState state;
        state.step = step;
        return state;
    }

    OnboardingState shown;
    // Actions pile up across several show calls within one test, which is why later checks read
    // back() and not a fixed index.
    std::vector<OnboardingAction> sent;
};

// A screen reader reaches every control and marked view of every step,
// the dictation step's with dictation on and off.
TEST_F(OnboardingPageTest, EveryStepsMarkedViewsReachTheReader) {
    for (OnboardingStep step : allOnboardingSteps) {
        for (bool dictation : {false, true}) {
            OnboardingState state = at(step);
            state.dictation.isEnabled = dictation;
            show(state);
            // Comparing the joined names with an empty string makes a failure print the views the
            // reader missed, not just their number.
            EXPECT_EQ(kit::testing::joinedLines(kit::testing::unreachedByReader(*tree)), "")
                << "step " << int(step) << (dictation ? ", dictation on" : "");
        }
    }
}

TEST_F(OnboardingPageTest, TheWelcomeStepHasNoPillNoBackButtonAndCountsOne) {
    show(at(OnboardingStep::welcome));
    EXPECT_TRUE(has("Крок 1 з 7"));
    // Welcome has no previous step, so there is nowhere for a back button to lead.
    EXPECT_FALSE(has("Назад"));
    EXPECT_FALSE(has("Моделі · 0 %"));
    EXPECT_TRUE(has("Зустрічі без бота.\nУсе — на комп'ютері."));
    EXPECT_TRUE(has("Без акаунта й реєстрації"));
    // The last dot of the rail goes straight to the end.
    ASSERT_TRUE(find(Query::label("Крок 7: Готово")).press());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Case::go);
    EXPECT_EQ(sent[0].step, OnboardingStep::done);
    EXPECT_TRUE(kit::contains(find(Query::label("Крок 1: Вітання")).accessibilityTraits(), kit::AccessibilityTraits::selected));
}

TEST_F(OnboardingPageTest, TheDoneStepCountsSevenGoesBackAndFinishes) {
    OnboardingState state = at(OnboardingStep::done);
    state.modelsProgress = 0.5;
    show(state);
    EXPECT_TRUE(has("Крок 7 з 7"));
    EXPECT_TRUE(has("Моделі · 50 %"));
    ASSERT_TRUE(press("Назад"));
    EXPECT_EQ(sent.back().step, OnboardingStep::dictation);
    // Pressing back was recorded but not carried out, so the page still shows the done step and
    // Return reaches its finish button.
    EXPECT_TRUE(tree->keyPress({kit::KeyCode::returnKey}));
    EXPECT_EQ(sent.back().kind, Case::finish);
}

TEST_F(OnboardingPageTest, AnOpenRequestDisablesOnlyThePrimaryButton) {
    OnboardingState state = at(OnboardingStep::microphone);
    // The microphone is still notAsked here, so the primary button keeps its asking title while
    // the request is open.
    state.isAsking = true;
    show(state);
    EXPECT_FALSE(find(Query::text("Продовжити")).isEnabled());
    // Return has to respect the disabled button too, or a second request could be sent while the
    // first is still open.
    tree->keyPress({kit::KeyCode::returnKey});
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(press("Назад"));
    EXPECT_TRUE(find(Query::label("Крок 5: Перевірка")).press());
    // One action comes from the back button and one from the dot; the earlier Return added none.
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(OnboardingPageTest, TheModelsStepShowsTheFirstFailureBeforeTheOfflineHint) {
    OnboardingState state = at(OnboardingStep::models);
    // 2.5 GB rounds up, hence the 3 in the sentence below.
    state.requiredBytes = 2'500'000'000;
    state.isOffline = true;
    // Both models fail and the network is down, so three messages compete: the speech failure
    // wins, and it also hides the offline hint.
    state.speech = OnboardingState::Model{.title = "Розпізнавання мовлення", .failure = "Мало місця"};
    state.summary = OnboardingState::Model{.title = "Підсумки", .failure = "Немає мережі"};
    show(state);
    EXPECT_TRUE(has("Близько 3 ГБ, лише один раз. Продовжуйте налаштування — скажемо, коли все готово."));
    EXPECT_TRUE(has("Мало місця"));
    EXPECT_FALSE(has("Немає мережі"));
    EXPECT_FALSE(has("Зараз немає інтернету. Завантаження почнеться саме, щойно з’явиться мережа. Записувати можна вже зараз."));
    ASSERT_TRUE(press("Спробувати ще раз"));
    EXPECT_EQ(sent.back().kind, Case::retryModels);

    // With both failures gone, isOffline, true all along, finally shows.
    state.speech->failure.reset();
    state.summary->failure.reset();
    show(state);
    EXPECT_TRUE(has("Зараз немає інтернету. Завантаження почнеться саме, щойно з’явиться мережа. Записувати можна вже зараз."));
    state.speech->isReady = true;
    // A model that is absent does not hold the page back: speech being ready is enough for the
    // ready texts.
    state.summary.reset();
    show(state);
    EXPECT_TRUE(has("Моделі вже на цьому комп'ютері"));
    EXPECT_TRUE(has("Моделі готові"));
}

TEST_F(OnboardingPageTest, TheOtherAppsStepOffersTheCheckForUnknownAndShowsItsOutcome) {
    OnboardingState state = at(OnboardingStep::otherApps);
    state.otherApps = Status::unknown;
    show(state);
    ASSERT_TRUE(press("Перевірити звук"));
    EXPECT_EQ(sent.back().kind, Case::checkOthers);

    state.othersCheck.isRunning = true;
    show(state);
    EXPECT_FALSE(find(Query::text("Перевіряємо…")).isEnabled());
    // isRunning is still true here on purpose: a result that has arrived replaces the progress
    // button without waiting for the run to end.
    state.othersCheck.others = Result::heard;
    show(state);
    EXPECT_TRUE(has("Чуємо звук інших програм"));
    EXPECT_FALSE(has("Перевіряємо…"));

    // Starting from an empty check clears isRunning and the earlier result, leaving the failed
    // outcome and its retry button.
    state.othersCheck = {};
    state.othersCheck.others = Result::notHeard;
    show(state);
    EXPECT_TRUE(has("Перевірочний звук не дійшов до Tovira"));
    EXPECT_TRUE(has("Перевірити ще раз"));
}

TEST_F(OnboardingPageTest, TheCheckStepShowsAnErrorAloneAndOtherwiseItsLanes) {
    OnboardingState state = at(OnboardingStep::check);
    // The test counts as done as well, so the missing retry button is due to the error and not to
    // an unfinished test.
    state.testDone = true;
    state.test.errorText = "Мікрофон не запустився";
    show(state);
    EXPECT_TRUE(has("Мікрофон не запустився"));
    EXPECT_FALSE(has("Записати ще раз"));

    state.test.errorText.reset();
    state.test.me = Result::heard;
    state.test.others = Result::notHeard;
    state.otherApps = Status::allowed;
    state.microphone = Status::allowed;
    show(state);
    EXPECT_TRUE(has("Ваш голос чути"));
    EXPECT_TRUE(has("Перевірочний звук не дійшов до другої доріжки"));
    // The result stays notHeard, but a denied permission explains the silence better, so one
    // combined sentence replaces the separate lane message.
    state.otherApps = Status::denied;
    show(state);
    EXPECT_TRUE(has("Ваш голос чути. Співрозмовників без дозволу не буде"));
    EXPECT_FALSE(has("Перевірочний звук не дійшов до другої доріжки"));

    state.test.me = Result::notHeard;
    state.microphone = Status::denied;
    // While a meeting is being recorded the button stays in place but disabled, and a sentence
    // gives the reason.
    state.canTest = false;
    show(state);
    EXPECT_TRUE(has("Без мікрофона не буде доріжки «Я». Дозвольте його на кроці «Мікрофон»."));
    EXPECT_FALSE(find(Query::text("Записати ще раз")).isEnabled());
    EXPECT_TRUE(has("Йде запис зустрічі: перевірка запрацює, щойно він закінчиться."));
}

TEST_F(OnboardingPageTest, TheDictationStepNamesTheKeyTwice) {
    OnboardingState state = at(OnboardingStep::dictation);
    state.dictation.key = DictationKey::rightOption;
    state.dictation.isEnabled = true;
    state.dictation.isTrusted = true;
    show(state);
    EXPECT_TRUE(has("Утримуйте правий Alt, говоріть і відпустіть — текст стане там, де курсор. Спробуйте в полі зліва."));
    EXPECT_TRUE(has("Увімкнено · клавіша: правий Alt"));
    // speechReady was left false, so the page adds that dictation still waits for its model even
    // though it is switched on.
    EXPECT_TRUE(has("Запрацює, щойно завантажиться модель мовлення."));
    // Takes an absent value and an empty one alike: both mean the key is not held down.
    EXPECT_EQ(find(Query::label("Правий Alt")).accessibilityValue().value_or(""), "");
    EXPECT_TRUE(has("поле"));

    state.dictation.isTrusted = false;
    state.dictation.isListening = true;
    show(state);
    // What is missing is the X server's to give: the note says so, and no
    // button offers to open anything.
    EXPECT_TRUE(has(localized("Потрібен дозвіл «") + state.dictation.permissionName + localized("»")));
    EXPECT_NE(state.dictation.permissionName.find("XInput2"), std::string::npos);
    EXPECT_FALSE(press("Відкрити Налаштування"));
    EXPECT_EQ(find(Query::label("Правий Alt")).accessibilityValue(), "натиснуто");
}

TEST_F(OnboardingPageTest, TheDoneSwitchesSendTheirNewValueAndTheLoginNotesSitBetweenThem) {
    OnboardingState state = at(OnboardingStep::done);
    state.loginNeedsApproval = true;
    state.loginError = "Не вдалося змінити: файл автозапуску не записано (тека лише для читання).";
    show(state);
    // Vertical positions stand for reading order: both login notes must come after the login
    // switch and before the icon switch.
    const double login = find(Query::label("Відкривати Tovira під час входу")).frame().minY();
    const double approval = find(Query::text("Відкрити")).frame().minY();
    const double error = find(Query::text(*state.loginError)).frame().minY();
    const double icon = find(Query::label("Іконка на панелі")).frame().minY();
    EXPECT_LT(login, approval);
    EXPECT_LT(approval, error);
    EXPECT_LT(error, icon);
    ASSERT_TRUE(find(Query::label("Відкривати Tovira під час входу")).press());
    EXPECT_EQ(sent.back().kind, Case::setOpensAtLogin);
    // The switch sends the opposite of what it shows: opening at login starts off and asks for on,
    // while offering calls starts on and asks for off.
    EXPECT_TRUE(sent.back().on);
    ASSERT_TRUE(find(Query::label("Пропонувати запис, коли починається дзвінок")).press());
    EXPECT_EQ(sent.back().kind, Case::setOffersCalls);
    EXPECT_FALSE(sent.back().on);
    // The switch shows the state, not the click.
    EXPECT_EQ(find(Query::label("Відкривати Tovira під час входу")).accessibilityValue(), "0");
}

TEST_F(OnboardingPageTest, TheDonePictureListsDictationOnlyWhenOnAndDimsWithoutTheIcon) {
    OnboardingState state = at(OnboardingStep::done);
    show(state);
    EXPECT_FALSE(has("Диктування"));
    EXPECT_TRUE(has("Tovira живе на панелі, навіть коли вікно закрите"));
    state.dictation.isEnabled = true;
    state.showsMenuBarIcon = false;
    show(state);
    EXPECT_TRUE(has("Диктування"));
    // The default key is rightCommand, which is shown to the user as the right Ctrl.
    EXPECT_TRUE(has("правий Ctrl"));
    EXPECT_TRUE(has("Без іконки Tovira відкривається з меню застосунків"));
}

// Builds the picture without rendering it, so the test below can read its computed values
// directly.
OnboardingPicture picture(const OnboardingState& state) { return {state, {}}; }

TEST(OnboardingPictureTest, TheRingsRestWithoutTheMicrophoneAndTheSpeechNoteNeedsAPendingSummary) {
    OnboardingState state;
    state.step = OnboardingStep::microphone;
    state.micLevel = 0.8f;
    state.microphone = Status::denied;
    // The measured level of 0.8 is ignored while the microphone is denied, so the rings do not
    // move for a stale reading.
    EXPECT_EQ(picture(state).ringLevel(), 0);
    state.microphone = Status::allowed;
    // 0.8f is not exactly 0.8 once widened to double, so an exact comparison would fail.
    EXPECT_NEAR(picture(state).ringLevel(), 0.8, 1e-6);
    EXPECT_EQ(OnboardingPicture::ringOpacity(0.75, 1), 1);
    EXPECT_EQ(OnboardingPicture::ringOpacity(0.25, 0), 0.25);

    // The note needs speech to be ready and a summary model that exists but is not ready; the
    // three checks below take these in turn.
    state.speech = OnboardingState::Model{.isReady = true};
    EXPECT_EQ(picture(state).speechNote(), std::nullopt);
    state.summary = OnboardingState::Model{};
    EXPECT_EQ(picture(state).speechNote(), "Готово першим: текст з’явиться вже за хвилину");
    state.summary->isReady = true;
    EXPECT_EQ(picture(state).speechNote(), std::nullopt);

    state.test.elapsed = 7.9;
    // The clock stops at the five seconds of the test, so 7.9 reads as 0:05, and fractions are
    // cut, so 0.6 reads as 0:00.
    EXPECT_EQ(picture(state).testTime(), "0:05");
    state.test.elapsed = 0.6;
    EXPECT_EQ(picture(state).testTime(), "0:00");
    EXPECT_FALSE(picture(state).othersCheckIsLive());
    state.othersCheck.others = Result::notHeard;
    EXPECT_TRUE(picture(state).othersCheckIsLive());
}

TEST_F(OnboardingPageTest, TheTranscriptQuotesMyLinesOrElseTheFirstOne) {
    OnboardingState state = at(OnboardingStep::check);
    state.testDone = true;
    state.testText = OnboardingState::TestText::said(
        {{.id = 1, .start = 1.2, .text = "Там", .speaker = "others"}, {.id = 2, .start = 2.5, .text = "Привіт,"},
         {.id = 3, .start = 3, .text = "Tovira", .speaker = "me"}});
    show(state);
    EXPECT_TRUE(has("0:02 · Я"));
    EXPECT_TRUE(has("Привіт, Tovira"));
    // With no line of mine, the first line is quoted alone, and its 61 seconds read as 1:01.
    state.testText = OnboardingState::TestText::said(
        {{.id = 1, .start = 61, .text = "Перший", .speaker = "others"}, {.id = 2, .start = 62, .text = "Другий", .speaker = "others"}});
    show(state);
    EXPECT_TRUE(has("1:01 · Співрозмовники"));
    EXPECT_TRUE(has("Перший"));
    EXPECT_FALSE(has("Другий"));
    state.testText = OnboardingState::TestText::failed("зламалося");
    show(state);
    EXPECT_TRUE(has("Не вдалося розпізнати: зламалося"));
}

TEST(OnboardingCardsTest, CardsAndThePillFollowTheirValues) {
    // Being ready outranks both the partial share and the leftover failure, so the bar is full and
    // the note is shown.
    const ModelCard ready{{.title = "Підсумки", .share = 0.3, .isReady = true, .failure = "x"}, "нотатка"};
    EXPECT_EQ(ready.fill(), 1);
    EXPECT_EQ(ready.line(), "нотатка");
    const ModelCard failed{{.title = "Підсумки", .share = 0.3, .failure = "x"}, std::nullopt};
    EXPECT_EQ(failed.fill(), 0.3);
    // The card shows a fixed sentence and not the failure text x, while the bar stays at the share
    // already reached.
    EXPECT_EQ(failed.line(), "Не вдалося завантажити");
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((ModelsPill{0, 0, false}.text()), "Моделі · 0 %");
    EXPECT_EQ((ModelsPill{0.2, 20, true}.text()), "Моделі готові");
}

}  // namespace
}  // namespace tovira
