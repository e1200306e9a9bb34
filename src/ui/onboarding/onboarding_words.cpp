/*
 * Builds the text column of the first-run page out of one snapshot of the state. body picks a
 * builder by the current step; the builder lists its views, heading first, lets the state decide
 * which notes, status lines and buttons follow, and hands the list to column for stacking. Nothing
 * here changes the state: buttons and switches send an action through act, and their effect shows
 * when a column is built from a newer state. The order of the tests within a builder matters,
 * since the first one that holds decides what the reader sees.
 */
#include "ui/onboarding/onboarding_words.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/onboarding/onboarding_text_forms.h"
#include "ui/onboarding/paper_switch_style.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using namespace onboarding_text;
using kit::Text;
using Status = RecordingPermissions::Status;
using Result = OnboardingCheck::Result;

namespace {

// The one layout the steps share. Eyebrow and title arrive as two separate items, so the 14-point
// spacing falls between them as well as below them.
View column(std::vector<View> items) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 14}, std::move(items));
}

// Appends `more` behind `items` and keeps both orders, which lets a builder write heading + rest
// in one expression. Both lists are taken by value and their views moved, so a caller's named
// vector stays intact unless it is moved in.
std::vector<View> operator+(std::vector<View> items, std::vector<View> more) {
    for (auto& item : more) items.push_back(std::move(item));
    return items;
}

// The frame is set before the background, so the circle fills 22 by 22 points and not just the
// area of the 10-point check mark.
View welcomeBullet(const std::string& text) {
    View badge = Image("checkmark")
                     .font(Font::system(10, Font::heavy))
                     .foreground(Palette::onAccent)
                     .frame(22, 22)
                     .background(Circle().fill(Palette::accent));
    return HStack({.spacing = 10}, {badge, Text(text).font(Font::system(14))});
}

}  // namespace

// Counts decimal gigabytes of 1,000,000,000 bytes and rounds to the nearest, halves upwards:
// 2,500,000,000 gives 3. Anything that rounds below 1, such as 400,000,000 or zero, gives 1, so
// the paragraph never announces a download of 0.
std::int64_t OnboardingWords::gigabytes(std::int64_t bytes) {
    const auto whole = static_cast<std::int64_t>(std::round(static_cast<double>(bytes) / 1'000'000'000.0));
    return whole < 1 ? 1 : whole;
}

// Joins two independent sentences: where to start a recording, by whether the menu bar icon is
// shown, and how far the models are. The first ends in a space because the second is appended
// directly.
std::string OnboardingWords::donePlan(const OnboardingState& state) {
    std::string plan = localized(state.showsMenuBarIcon ? "Записуйте з рядка меню або ⌘R. "
                                                        : "Записуйте з вікна Tovira або ⌘R. ");
    if (state.modelsReady()) {
        plan += localized("Моделі готові.");
    } else {
        // Rounds down, so a progress of 0.996 reads 99 and not 100 while the models are still not
        // ready. The cast gives the argument the 64-bit type that %lld expects.
        plan += localized("Моделі довантажуються у фоні: %lld %%.",
                          static_cast<std::int64_t>(std::floor(state.modelsProgress * 100)));
    }
    return plan;
}

View OnboardingWords::body() const {
    switch (state.step) {
        case OnboardingStep::welcome: return welcome();
        case OnboardingStep::models: return models();
        case OnboardingStep::microphone: return microphone();
        case OnboardingStep::otherApps: return otherApps();
        case OnboardingStep::check: return check();
        case OnboardingStep::dictation: return dictation();
        case OnboardingStep::done: return done();
    }
    // Reached only with a step value outside the cases above; the column is then an empty view.
    return {};
}

// The one step that reads nothing from the state: its heading, paragraph and bullets are the same
// on every build.
View OnboardingWords::welcome() const {
    View bullets = VStack({.alignment = HorizontalAlignment::leading, .spacing = 10},
                          {welcomeBullet(localized("Нічого не йде в хмару")),
                           welcomeBullet(localized("Без акаунта й реєстрації")),
                           welcomeBullet(localized("Zoom, Meet, Teams, Telegram"))})
                       .padding(Edges::top, 6);
    return column(stepHeading(localized("Tovira для Mac"), localized("Зустрічі без бота.\nУсе — на Mac.")) +
                  std::vector<View>{paragraph(localized("Tovira записує ваш голос і співрозмовників, розшифровує й "
                                                        "підсумовує прямо тут. Налаштування займе близько двох хвилин.")),
                                    bullets});
}

// Ready models end the method early with a short text. Otherwise exactly one note follows the
// paragraph: a failure comes before being offline, and being offline before the general hint.
View OnboardingWords::models() const {
    if (state.modelsReady()) {
        return column(stepHeading(localized("Моделі"), localized("Моделі вже на цьому Mac")) +
                      std::vector<View>{paragraph(localized("Текст і підсумки робляться тут, без інтернету."))});
    }
    std::vector<View> items = stepHeading(localized("Моделі"), localized("Завантажуємо моделі у фоні"));
    items.push_back(paragraph(localized("Близько %lld ГБ, лише один раз. Продовжуйте налаштування — скажемо, коли все готово.",
                                        gigabytes(state.requiredBytes))));
    // Only one failure is shown, and the speech model's comes first; the summary model's appears
    // when speech has none. The retry action names no model, so it is the same for either.
    std::optional<std::string> failure;
    if (state.speech && state.speech->failure) {
        failure = state.speech->failure;
    } else if (state.summary && state.summary->failure) {
        failure = state.summary->failure;
    }
    if (failure) {
        // The closure captures a local copy of act. Capturing the member would capture `this`, and
        // a click may come after this object is gone.
        auto act = this->act;
        items.push_back(warningNote(localized("Не вдалося завантажити"), warningDetail(*failure, 13),
                                    localized("Спробувати ще раз"),
                                    [act] { act(OnboardingAction::of(OnboardingAction::Case::retryModels)); }));
    } else if (state.isOffline) {
        items.push_back(hint(localized("Зараз немає інтернету. Завантаження почнеться саме, щойно з’явиться мережа. "
                                       "Записувати можна вже зараз."),
                             Palette::warningOrange, 3));
    } else {
        // Tells the same as the offline hint, but as a question and in the secondary colour, since
        // here a missing network is only a possibility.
        items.push_back(hint(localized("Немає інтернету? Завантаження почнеться саме, щойно з’явиться мережа. "
                                       "Записувати можна вже зараз."),
                             Palette::inkSecondary, 3));
    }
    return column(std::move(items));
}

// Three outcomes: allowed adds a status line, denied adds a warning with a way to the settings,
// and any other status leaves just the heading and the paragraph.
View OnboardingWords::microphone() const {
    std::vector<View> items = stepHeading(localized("Мікрофон"), localized("Спершу — ваш голос"));
    items.push_back(paragraph(localized("Мікрофон пишеться в доріжку «Я» лише під час запису. Звук нікуди не надсилається.")));
    if (state.microphone == Status::allowed) {
        items.push_back(statusLine(localized("Мікрофон дозволено")));
    } else if (state.microphone == Status::denied) {
        auto act = this->act;
        items.push_back(warningNote(
            localized("Мікрофон вимкнено"),
            warningDetail(localized("Без нього не буде доріжки «Я». Увімкніть Tovira в Системних параметрах — ми "
                                    "помітимо це самі."),
                          14),
            localized("Відкрити Налаштування"),
            [act] { act(OnboardingAction::openSettings(RecordingPermissions::Kind::microphone)); }));
    }
    return column(std::move(items));
}

// The permission is judged before the sound check. Denied shows the way to the settings, notAsked
// adds nothing, and only the remaining statuses go on to the check and its result.
View OnboardingWords::otherApps() const {
    std::vector<View> items = stepHeading(localized("Звук дзвінка"), localized("Тепер — голоси співрозмовників"));
    items.push_back(paragraph(localized("macOS назве це «записування системного звуку». Tovira бере лише звук інших "
                                        "програм, не екран.")));
    auto act = this->act;
    // Shared by the first check and the repeated one, so both buttons send the same action.
    auto checkOthers = [act] { act(OnboardingAction::of(OnboardingAction::Case::checkOthers)); };
    if (state.otherApps == Status::denied) {
        items.push_back(warningNote(
            localized("Не чуємо інші програми"),
            warningDetail(localized("Можна записувати лише свій голос. Дозвольте пізніше — Tovira нагадає під час запису."),
                          14),
            localized("Відкрити Налаштування"),
            [act] { act(OnboardingAction::openSettings(RecordingPermissions::Kind::otherApps)); }));
    } else if (state.otherApps != Status::notAsked) {
        const OnboardingCheck::State& check = state.othersCheck;
        // A heard result wins even while a check is running. Running is tested before notHeard, so
        // a repeated check shows the disabled progress button instead of the previous failure.
        if (check.others == Result::heard) {
            items.push_back(statusLine(localized("Чуємо звук інших програм")));
        } else if (check.isRunning) {
            items.push_back(secondaryButton(localized("Перевіряємо…"), std::nullopt, false));
        } else if (check.others == Result::notHeard) {
            // The detail stays empty when the check left no error text; the note then has just its
            // title and button.
            std::optional<View> detail;
            if (check.errorText) detail = warningDetail(*check.errorText, 13);
            items.push_back(warningNote(localized("Перевірочний звук не дійшов до Tovira"), detail,
                                        localized("Перевірити ще раз"), checkOthers));
        } else {
            items.push_back(secondaryButton(localized("Перевірити звук"), checkOthers, false));
        }
    }
    return column(std::move(items));
}

// Shows the outcome of the test recording. An error text takes the place of the results and of the
// repeat button; without one, results appear once testDone is set. The hint at the end is decided
// separately and can follow either.
View OnboardingWords::check() const {
    std::vector<View> items = stepHeading(localized("Перша перевірка"), localized("Скажіть: «Привіт, Tovira»"));
    items.push_back(paragraph(localized("Запишемо 5 секунд і покажемо обидві доріжки, щоб ви знали: усе чути.")));
    const OnboardingCheck::State& test = state.test;
    auto act = this->act;
    if (test.errorText) {
        items.push_back(Text(*test.errorText)
                            .font(Font::system(14, Font::semibold))
                            .foreground(Palette::warningOrange)
                            .fixedSize(false, true));
    } else if (state.testDone) {
        if (test.me == Result::heard && test.others == Result::heard) {
            // With the permission for other apps denied, hearing the user's voice is the best
            // result possible, so it counts as a success with a reminder and not as a warning.
            items.push_back(statusLine(localized("Усе чути. Можна до справжнього дзвінка")));
        } else if (test.me == Result::heard && state.otherApps == Status::denied) {
            items.push_back(statusLine(localized("Ваш голос чути. Співрозмовників без дозволу не буде")));
        } else {
            // Collects one line about the microphone and, where it applies, one about the other
            // track. For example, me heard and others notHeard with the permission not denied
            // gives a status line followed by a warning.
            std::vector<View> notes;
            if (test.me == Result::heard) {
                // A silent microphone has two explanations: with the permission granted the advice
                // is about loudness and the chosen input, without it about the permission itself.
                notes.push_back(statusLine(localized("Ваш голос чути")));
            } else if (state.microphone == Status::allowed) {
                notes.push_back(warningTitle(localized("Мікрофон нічого не передав")));
                notes.push_back(warningDetail(localized("Скажіть фразу голосніше або перевірте, чи мікрофон вибраний у "
                                                        "Системних параметрах → Звук."),
                                              13));
            } else {
                notes.push_back(warningTitle(localized("Мікрофон вимкнено")));
                notes.push_back(warningDetail(
                    localized("Без мікрофона не буде доріжки «Я». Дозвольте його на кроці «Мікрофон»."), 13));
            }
            // A denied permission already explains the silence of the second track, so the warning
            // is left out then.
            if (test.others == Result::notHeard && state.otherApps != Status::denied) {
                notes.push_back(warningTitle(localized("Перевірочний звук не дійшов до другої доріжки")));
            }
            items.push_back(VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, std::move(notes)));
        }
        // Left empty when no test can start, which makes secondaryButton draw the button disabled
        // instead of dropping it.
        std::optional<std::function<void()>> again;
        if (state.canTest) again = [act] { act(OnboardingAction::of(OnboardingAction::Case::recordTest)); };
        items.push_back(secondaryButton(localized("Записати ще раз"), again, true));
    }
    // The hint blames a meeting recording, so it is held back while the test itself is running.
    if (!state.canTest && !test.isRunning) {
        items.push_back(
            hint(localized("Йде запис зустрічі: перевірка запрацює, щойно він закінчиться."), Palette::inkSecondary));
    }
    return column(std::move(items));
}

// Tests whether dictation is on before the permission, so the permission note appears only to
// someone who has enabled it. The key's text is worked out once and used in both the paragraph and
// the status line.
View OnboardingWords::dictation() const {
    const std::string key = keyText(state.dictation.key);
    std::vector<View> items = stepHeading(localized("Диктування · за бажанням"), localized("Друкуйте голосом будь-де"));
    items.push_back(paragraph(localized("Утримуйте ") + key +
                              localized(", говоріть і відпустіть — текст стане там, де курсор. Спробуйте в полі зліва.")));
    auto act = this->act;
    if (!state.dictation.isEnabled) {
        items.push_back(secondaryButton(localized("Увімкнути диктування"),
                                        [act] { act(OnboardingAction::of(OnboardingAction::Case::enableDictation)); },
                                        false));
    } else if (state.dictation.isTrusted) {
        items.push_back(statusLine(localized("Увімкнено · клавіша: ") + key));
        // Enabled and permitted is not yet working: until the speech model is ready, the status
        // line gets this hint below it.
        if (!state.dictation.speechReady) {
            items.push_back(hint(localized("Запрацює, щойно завантажиться модель мовлення."), Palette::inkSecondary));
        }
    } else {
        // Uses the warningNote form without a button; the text alone sends the reader to the
        // system settings.
        items.push_back(warningNote(
            localized("Потрібен дозвіл «") + state.dictation.permissionName + localized("»"),
            warningDetail(localized("Щоб чути клавішу в інших програмах і вставляти текст. Увімкніть Tovira в Системних "
                                    "параметрах — ми помітимо це самі."),
                          14)));
    }
    return column(std::move(items));
}

View OnboardingWords::done() const {
    auto act = this->act;
    // Makes a switch that holds no value of its own: the getter returns the value captured at
    // build time, and the setter wraps the new one in an action through `make`, a plain function
    // pointer to one of OnboardingAction's static makers.
    auto toggle = [act](const std::string& title, bool value, OnboardingAction (*make)(bool)) {
        return Toggle(Text(title), Binding<bool>([value] { return value; }, [act, make](const bool& on) { act(make(on)); }));
    };
    std::vector<View> toggles{
        toggle(localized("Пропонувати запис, коли починається дзвінок"), state.offersCalls,
               &OnboardingAction::setOffersCalls),
        toggle(localized("Відкривати Tovira під час входу"), state.opensAtLogin, &OnboardingAction::setOpensAtLogin)};
    // The approval row and the error are pushed before the menu bar switch so that they stand
    // directly under the login switch they belong to.
    if (state.loginNeedsApproval) {
        toggles.push_back(HStack({.spacing = 10},
                                 {Text(localized("Дозвольте Tovira в Системних параметрах → Загальні → Вхідні об’єкти."))
                                      .font(Font::system(12))
                                      .foreground(Palette::inkSecondary)
                                      .fixedSize(false, true),
                                  secondaryButton(localized("Відкрити"),
                                                  [act] { act(OnboardingAction::of(OnboardingAction::Case::openLoginItems)); },
                                                  true)}));
    }
    if (state.loginError) {
        toggles.push_back(
            Text(*state.loginError).font(Font::system(12)).foreground(Palette::warningOrange).fixedSize(false, true));
    }
    toggles.push_back(toggle(localized("Іконка в рядку меню"), state.showsMenuBarIcon, &OnboardingAction::setMenuBarIcon));
    // The style is set on the whole stack, so one call covers the three switches.
    View finalToggles = VStack({.alignment = HorizontalAlignment::leading, .spacing = 4}, std::move(toggles))
                            .toggleStyle(PaperSwitchStyle())
                            .padding(Edges::top, 4);
    // The paragraph depends on the same showsMenuBarIcon as the last switch, so flipping that
    // switch also changes where donePlan says to record from.
    return column(stepHeading(localized("Готово"), localized("Tovira чекає на дзвінок")) +
                  std::vector<View>{paragraph(donePlan(state)), finalToggles});
}

}  // namespace tovira
