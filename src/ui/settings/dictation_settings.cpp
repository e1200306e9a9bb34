/*
 * Builds the dictation tab: a section with the switches and the key, and one with the two
 * permissions. The controls read and write the dictation object through bindings, and its changes
 * rebuild the tab. Accessibility trust is polled while the tab's task runs, whereas the microphone
 * status is watched and asked for on a worker.
 */
#include "ui/settings/dictation_settings.h"

#include <memory>

#include "base/localized.h"
#include "base/task.h"
#include "base/text.h"
#include "ui/kit/kit.h"
#include "ui/settings/permission_line.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
namespace {

// One pass of the trust watch, then the next a second later, until the
// tab's task ends.
void watchTrust(SettingsDictation* dictation, const TaskScope& scope) {
    // Checked at the start of every pass, so one that comes due after the cancellation neither
    // refreshes nor plans another.
    if (scope.isCancelled()) return;
    dictation->refreshTrust();
    // The scope is captured by value, because the next pass runs after this call has returned.
    scope.sleep(1, [dictation, scope] { watchTrust(dictation, scope); });
}

}  // namespace

View DictationSettings::body(ViewContext& context) const {
    context.keep(dictation->observe(context.rebuild()));
    const RecordingPermissions::Status microphone = context.watch(permissions->microphone());
    // The value is dropped on purpose: the watch makes the tab rebuild when a recording starts or
    // ends, which the plain isRecording() read further down would not do.
    context.watch(recorder->startedAt());
    // A microphone request blocks until answered: it runs on a worker of the tab's own.
    const State<std::shared_ptr<Task<void>>> request = context.state("request", std::shared_ptr<Task<void>>());

    SettingsDictation* controller = dictation;
    const bool enabled = controller->isEnabled();
    // The bindings hold the controller pointer and not this view, so the dictation object must
    // outlive the tab's controls.
    const Binding<bool> isEnabled([controller] { return controller->isEnabled(); },
                                  [controller](const bool& on) { controller->setEnabled(on); });
    const Binding<DictationKey> key([controller] { return controller->key(); },
                           [controller](const DictationKey& chosen) { controller->setKey(chosen); });
    const Binding<bool> playsSounds([controller] { return controller->playsSounds(); },
                                    [controller](const bool& on) { controller->setPlaysSounds(on); });
    std::vector<PickerOption<DictationKey>> keys;
    for (DictationKey each : allDictationKeys) {
        // Capitalized for the menu only; the footer uses the same key text as it is, in the middle
        // of a sentence.
        keys.push_back({each, tovira::Text::capitalizedFirstCharacter(keyText(each))});
    }
    const std::string footer = localized("Утримуйте ") + keyText(controller->key()) +
                               localized(", говоріть і відпустіть: текст з’явиться там, де курсор, у будь-якому "
                                         "застосунку. Розпізнає цей Mac; що й куди вставлено, видно в розділі "
                                         "«Диктовки».");
    View first = Section({Toggle(localized("Диктовка"), isEnabled),
                          Picker<DictationKey>(localized("Клавіша"), key, std::move(keys))
                              .pickerStyle(PickerStyle::menu)
                              .disabled(!enabled),
                          Toggle(localized("Звук на початку й наприкінці"), playsSounds).disabled(!enabled)},
                         std::nullopt, kit::Text(footer));

    RecordingPermissions* asked = permissions;
    MainQueue* main = &context.queue();
    std::optional<std::function<void()>> askMicrophone;
    // Only a permission not asked for yet gets the ask action. In any other state it stays empty,
    // and the row is left with the one that opens the settings.
    if (microphone == RecordingPermissions::Status::notAsked) {
        askMicrophone = [asked, main, request] {
            // Held in the tab's state, the task outlives this click handler. When the request has
            // returned, the second closure refreshes the permissions.
            request.set(std::make_shared<Task<void>>(
                *main, [asked](const CancelToken&) { asked->requestMicrophone(); },
                [asked](TaskResult<void>) { asked->refresh(); }));
        };
    }
    // Stays empty unless a recording runs, so the warning shows only then.
    std::optional<View> permissionsFooter;
    if (recorder->isRecording()) {
        permissionsFooter =
            kit::Text(localized("Йде запис зустрічі: поки він триває, диктовка не працює.")).foreground(Palette::waitingText);
    }
    View second = Section(
        {PermissionLine{.title = accessibilityPermissionName(),
                        .detail = localized("Щоб чути клавішу в інших застосунках і вставляти текст."),
                        .allowed = controller->isTrusted(),
                        // The X server gives it or not; nothing here can switch it on.
                        .unavailable = localized("Потрібен сеанс X11")},
         PermissionLine{.title = localized("Мікрофон"),
                        .detail = localized("Ваш голос."),
                        .allowed = microphone == RecordingPermissions::Status::allowed,
                        .ask = askMicrophone,
                        .open = [asked] { asked->openSettings(RecordingPermissions::Kind::microphone); }}},
        kit::Text(localized("Дозволи")), permissionsFooter);

    // Starts the trust watch with the tab; its first pass refreshes at once, without waiting a
    // second.
    return Form({first, second}).task([controller](TaskScope& scope) { watchTrust(controller, scope); });
}

}  // namespace tovira
