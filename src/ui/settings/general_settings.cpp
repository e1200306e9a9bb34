/*
 * Builds a form of controls bound to the stored defaults and the login item. A stored control
 * writes its key through its binding, and the observers registered at the start of the build ask
 * for a new one, in which the getters read the value back. The login switch goes another way: its
 * setter changes the login item, then puts the outcome in two view states that decide which rows
 * stand under it.
 */
#include "ui/settings/general_settings.h"

#include <string>

#include "base/localized.h"
#include "ui/kit/kit.h"

namespace tovira {

using namespace kit;
using kit::Text;
using Status = LoginItem::Status;

namespace {

// Does the lookup itself, so callers pass the source string, not one already localized.
View footer(const std::string& text) { return Text(localized(text)); }

// A stored Boolean setting, on unless set otherwise.
Binding<bool> storedSwitch(Defaults* defaults, const char* key) {
    // The fallback covers a missing value alone: a stored false stays false. Both closures keep
    // the raw pointers, so the defaults and the key's characters must outlive the binding.
    return Binding<bool>([defaults, key] { return defaults->boolValue(key).value_or(true); },
                         [defaults, key](const bool& on) { defaults->set(key, Json(on)); });
}

}  // namespace

View GeneralSettings::body(ViewContext& context) const {
    // Each key read by a control below is listed, so a change made elsewhere also rebuilds the
    // form. A new stored control needs its key added here.
    for (const char* key : {appearanceKey, summaryLanguageKey, showsMenuBarIconKey, playsSoundsKey}) {
        context.keep(defaults->observe(key, context.rebuild()));
    }
    // The closures capture this copy and not `this`, so they rely on the login item living on, not
    // on this struct.
    LoginItem* login = loginItem;
    const State<Status> loginStatus = context.state("loginStatus", login->status());
    const State<std::optional<std::string>> loginError = context.state("loginError", std::optional<std::string>());

    Defaults* stored = defaults;
    auto apply = setAppearance;
    const Binding<AppAppearance> appearance(
        [stored] { return storedAppearance(*stored); },
        [stored, apply](const AppAppearance& chosen) {
            // Stored as text first, then put in place through the callback; when no callback was
            // given, the choice is only stored.
            stored->set(appearanceKey, Json(text(chosen)));
            if (apply) apply(colorScheme(chosen));
        });
    View look = Picker<AppAppearance>(localized("Вигляд"), appearance,
                                      {{AppAppearance::automatic, localized("Авто")},
                                       {AppAppearance::light, localized("Світла")},
                                       {AppAppearance::dark, localized("Темна")}})
                    .pickerStyle(PickerStyle::segmented);

    // "auto" is both the tag for following the conversation's language and the value read when
    // nothing is stored, so the picker has a matching option from the start.
    const Binding<std::string> language(
        [stored] { return stored->stringValue(summaryLanguageKey).value_or("auto"); },
        [stored](const std::string& chosen) { stored->set(summaryLanguageKey, Json(chosen)); });
    View languagePicker = Picker<std::string>(localized("Мова підсумків"), language,
                                              {{"auto", localized("Як у розмові")},
                                               {"uk", localized("Українська")},
                                               {"en", "English"}})
                              .pickerStyle(PickerStyle::menu);

    // Only `enabled` counts as on. An item still waiting for approval reads as off, even right
    // after the user turned it on.
    const Binding<bool> opensAtLogin(
        [loginStatus] { return loginStatus.latest() == Status::enabled; },
        [login, loginStatus, loginError](const bool& on) {
            try {
                if (on) {
                    login->registerItem();
                } else {
                    login->unregisterItem();
                }
                // Removes the message of an earlier attempt. When a call above throws, this is
                // skipped and the handler puts its own message in place.
                loginError.set(std::nullopt);
            } catch (const LoginItemError& error) {
                loginError.set(localized("Не вдалося змінити: ") + error.description());
            }
            // The switch shows what the desktop reports, whatever was asked.
            loginStatus.set(login->status());
        });
    std::vector<View> loginRows{Toggle(localized("Відкривати Tovira під час входу в систему"), opensAtLogin)};
    // Here the switch alone would look as if it had ignored the click, so a row says where to give
    // the approval.
    if (*loginStatus == Status::requiresApproval) {
        loginRows.push_back(
            HStack({Text(localized("Дозвольте Tovira у Системних параметрах → Загальні → Вхідні об'єкти."))
                        .foreground(Color::secondaryLabel()),
                    Spacer(), Button(localized("Відкрити"), [login] { login->openSettings(); })}));
    }
    // The first star reads the state, the second takes the string out of the optional.
    if (*loginError) loginRows.push_back(Text(**loginError).foreground(Color::systemRed()).fixedSize(false, true));
    const Binding<bool> showsIcon = storedSwitch(defaults, showsMenuBarIconKey);
    loginRows.push_back(Toggle(localized("Іконка в рядку меню"), showsIcon));
    // Chosen while the form is built, so it follows the switch only because the icon's key is
    // observed above. With nothing stored the switch reads true and the first text shows.
    const std::string iconFooter = showsIcon.get()
                                       ? "Тоді кнопка «Записати» в рядку меню готова одразу після ввімкнення Mac."
                                       : "Без іконки Tovira відкривається з Dock, а запис — у його вікні або ⌘R.";

    // The login section has two to four rows: both toggles, and between them the approval row and
    // the error when they apply.
    return Form({
        Section({look}, std::nullopt,
                footer("«Авто» — як у macOS: світла вдень, темна ввечері, якщо так налаштовано.")),
        Section({languagePicker}, std::nullopt,
                footer("Для нових зустрічей. Мову підсумку окремої зустрічі можна змінити над підсумком.")),
        Section(std::move(loginRows), std::nullopt, footer(iconFooter)),
        Section({Toggle(localized("Звуки запису й підсумку"), storedSwitch(defaults, playsSoundsKey))}, std::nullopt,
                footer("Тихий звук, коли запис почався і зупинився та коли підсумок готовий. Звук диктовки "
                       "вмикається у вкладці «Диктовка».")),
    });
}

}  // namespace tovira
