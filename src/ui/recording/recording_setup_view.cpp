/*
 * Builds the recording setup page from plain values: a section with the two permissions and a
 * section with the sound check. Permission status selects each row's text and control, while the
 * check's results select its verdicts, hints and button title. The view changes no state itself;
 * its buttons pass a RecordingSetupAction to `act`, and the page reflects the outcome when it is
 * built from new values.
 */
#include "ui/recording/recording_setup_view.h"

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/recording/level_row.h"
#include "ui/recording/setup_section.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;
using Kind = RecordingPermissions::Kind;
using Result = RecordingCheck::Result;

namespace {

View verdictLabel(const std::string& title, const std::string& symbol, Color color) {
    return HStack({.spacing = 4}, {Text::symbol(symbol).foreground(color), Text(title)});
}

// The status decides what the row offers: a request when the user was not asked yet, a plain
// confirmation when allowed, and the settings when denied, with the detail text in red.
View permissionRow(Kind kind, RecordingSetupView::Status status,
                   const std::function<void(const RecordingSetupAction&)>& act) {
    using Status = RecordingSetupView::Status;
    const bool microphone = kind == Kind::microphone;
    // Each button gets a closure with its own copies of the callback and the action, because it
    // runs long after this function and its reference parameter are gone. An empty callback makes
    // the press do nothing.
    auto perform = [act](RecordingSetupAction action) {
        return [act, action] {
            if (act) act(action);
        };
    };
    View control;
    switch (status) {
        case Status::notAsked: control = Button("Дозволити", perform(RecordingSetupAction::ask(kind))); break;
        case Status::allowed:
            control = HStack({.spacing = 4}, {Text::symbol("checkmark.circle.fill").foreground(Color::systemGreen()),
                                              Text("Дозволено").foreground(Color::secondaryLabel())});
            break;
        case Status::denied:
            control = Button("Відкрити налаштування", perform(RecordingSetupAction::openSettings(kind)));
            break;
        // The control stays a default view, so an unknown status offers no button and claims no
        // permission.
        case Status::unknown: break;
    }
    return HStack(
        {.spacing = 12},
        {Text::symbol(microphone ? "mic.fill" : "speaker.wave.2.fill")
             .font(Font::title3())
             .foreground(Palette::accent)
             .frame({.width = 28.0}),
         VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                {Text(microphone ? "Мікрофон" : "Звук інших застосунків"),
                 Text(RecordingSetupView::permissionDetail(kind, status))
                     .font(Font::callout())
                     .foreground(status == Status::denied ? Color::systemRed() : Color::secondaryLabel())
                     .fixedSize(false, true)}),
         Spacer(12), control});
}

// The waiting text comes from the caller because the two tracks wait for different things: the
// user's speech, or the test sound.
View checkRow(const std::string& title, float level, const std::string& waiting, Result result) {
    View verdict;
    switch (result) {
        case Result::idle: verdict = Text(""); break;
        case Result::waiting: verdict = Text(waiting).foreground(Color::secondaryLabel()); break;
        case Result::heard: verdict = verdictLabel("Чути", "checkmark.circle.fill", Color::systemGreen()); break;
        case Result::notHeard: verdict = verdictLabel("Не чути", "xmark.circle.fill", Color::systemRed()); break;
    }
    // The verdict column has a fixed width even when its text is empty, so the level rows line up
    // and do not shift as results come in.
    return HStack({.spacing = 12}, {View(LevelRow{.title = title, .level = level, .color = Palette::accent}),
                                    verdict.frame({.width = 150.0, .alignment = Alignment::leading()})});
}

}  // namespace

// Denial is tested first, since both permissions then share the same instruction; otherwise the
// text says whose voice the permission covers.
std::string RecordingSetupView::permissionDetail(Kind kind, Status status) {
    if (status == Status::denied) return localized("Заборонено. Увімкніть Tovira у Системних параметрах.");
    return kind == Kind::microphone ? "Ваш голос." : "Голоси співрозмовників у Zoom, Meet, Telegram та інших застосунках.";
}

// Gives advice only for a track that was checked and not heard, so zero, one or two texts come
// back, the microphone's first.
std::vector<std::string> RecordingSetupView::hints() const {
    std::vector<std::string> texts;
    // The hint about the selected input is given only when access is allowed; without access, the
    // permission row above is the place to look.
    if (check.me == Result::notHeard && microphone == Status::allowed) {
        texts.push_back(localized("Мікрофон нічого не передав. Перевірте, чи він вибраний у Системних параметрах → Звук."));
    }
    // Unlike the microphone's, this hint also appears for an unknown or not yet asked permission,
    // since it sends the user to that row. A denied one already says so in red.
    if (check.others == Result::notHeard && otherApps != Status::denied) {
        texts.push_back("Перевірочний звук не дійшов до Tovira. Перевірте дозвіл вище й спробуйте ще раз.");
    }
    return texts;
}

std::string RecordingSetupView::checkButtonTitle() const {
    if (check.isRunning) return "Зупинити";
    // One track with a result is enough for the "again" title: a heard microphone with the other
    // track idle already counts as an earlier check.
    return check.me == Result::idle && check.others == Result::idle ? "Перевірити" : "Перевірити ще раз";
}

View RecordingSetupView::body() const {
    std::vector<View> block;
    // The rows appear once a check runs and stay afterwards for as long as either result is not
    // idle; before that the introduction takes their place.
    if (check.isRunning || check.me != Result::idle || check.others != Result::idle) {
        block.push_back(checkRow("Я", check.levels.me, "Скажіть кілька слів", check.me));
        block.push_back(checkRow("Співрозмовники", check.levels.others, "Грає звук…", check.others));
        for (const std::string& hint : hints()) {
            block.push_back(Text(hint).font(Font::callout()).foreground(Color::secondaryLabel()).fixedSize(false, true));
        }
    } else {
        block.push_back(Text("Перевірте обидві доріжки перед першим дзвінком: скажіть кілька слів, а Tovira програє "
                             "короткий звук. Нічого не зберігається.")
                            .foreground(Color::secondaryLabel())
                            .fixedSize(false, true));
    }
    // The error is independent of the branch above, so a check that fails before giving any result
    // shows it under the introduction.
    if (check.errorText) {
        block.push_back(Text(*check.errorText).font(Font::callout()).foreground(Color::systemRed()).fixedSize(false, true));
    }
    // The action is fixed when the view is built, from the same flag that selects the button's
    // title, so a button that reads as stop also sends stop.
    const RecordingSetupAction action =
        check.isRunning ? RecordingSetupAction::stopCheck() : RecordingSetupAction::startCheck();
    View button = Button(checkButtonTitle(), [act = act, action] {
        if (act) act(action);
    });
    // Only starting can be disabled. While a check runs the button stays enabled whatever canCheck
    // says, so a check can be stopped at any time.
    if (!check.isRunning) button = button.disabled(!canCheck).help(canCheck ? "" : "Під час запису перевірка недоступна");
    block.push_back(HStack({Spacer(), button.identifier("setup.check")}));

    // The permissions come before the check because the hints refer the user to the rows above
    // them.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 20},
                  {View(SetupSection{.title = "Дозволи",
                                     .content = {permissionRow(Kind::microphone, microphone, act), Divider(),
                                                 permissionRow(Kind::otherApps, otherApps, act)}}),
                   View(SetupSection{.title = "Перевірка", .content = std::move(block)})});
}

}  // namespace tovira
