/*
 * Ties the settings window to the application's objects. The constructor wraps them in the
 * adapters and services the tabs use, and the view hands the window pointers to these. This object
 * must therefore outlive the window's content.
 */
#include "ui/settings/application_settings.h"

#include <memory>

#include "build_settings.h"

namespace tovira {

namespace {

// Null and empty both count as absent, which the version line then shows as a dash.
std::optional<std::string> present(const char* value) {
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

AppVersion ApplicationSettings::buildVersion() {
    return {.shortVersion = present(buildSettings::version), .build = present(buildSettings::buildNumber)};
}

// Members are initialized in the order of their declaration: objects_ takes over the argument
// first, so the rest read from objects_ and not from the moved-from parameter, and services_ comes
// last because it uses measurer_.
ApplicationSettings::ApplicationSettings(Objects objects)
    : objects_(std::move(objects)),
      models_(objects_.models),
      dictation_(objects_.dictation
                     ? std::unique_ptr<SettingsDictation>(std::make_unique<ControllerSettingsDictation>(*objects_.dictation))
                     : std::make_unique<StoredSettingsDictation>(objects_.defaults, objects_.accessibility)),
      measurer_(objects_.main),
      services_{.defaults = objects_.defaults,
                .loginItem = objects_.loginItem,
                .workspace = objects_.workspace,
                .measurer = measurer_,
                .setAppearance = objects_.setAppearance,
                .openURL = objects_.openURL,
                .physicalMemory = objects_.physicalMemory,
                .makeCheck =
                    [capture = objects_.capture, sounds = &objects_.sounds, main = &objects_.main] {
                        // Each call makes a new check. The closure holds its own capture services,
                        // but only pointers to the sound player and the main queue.
                        return std::make_unique<RecordingCheck>(
                            RecordingCheck::Services{.capture = capture, .sounds = *sounds, .main = *main});
                    },
                .version = buildVersion(),
                .supportAddress = objects_.supportAddress} {}

// dictation_ is set in either case, so the window gets a dictation object even without a
// controller.
kit::View ApplicationSettings::view() {
    return kit::View(SettingsWindow{.permissions = &objects_.permissions,
                                    .recorder = &objects_.recorder,
                                    .models = &models_,
                                    .store = &objects_.store,
                                    .updater = &objects_.updater,
                                    .dictation = dictation_.get(),
                                    .calls = &objects_.calls,
                                    .services = &services_});
}

}  // namespace tovira
