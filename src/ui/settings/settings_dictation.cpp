/*
 * Implements the stored variant straight on the defaults, and for both variants joins several
 * sources of change into one connection. The stored setters just write their key; views learn of
 * the change through `observe`.
 */
#include "ui/settings/settings_dictation.h"

#include <memory>
#include <vector>

namespace tovira {

// Trust is asked for once here, so `isTrusted` has an answer before the first refresh.
StoredSettingsDictation::StoredSettingsDictation(Defaults& defaults, const Accessibility& accessibility)
    : defaults_(defaults), accessibility_(accessibility), trusted_(accessibility.isTrusted()) {}

// Dictation is off until turned on, while its sounds are on until turned off.
bool StoredSettingsDictation::isEnabled() const { return defaults_.boolValue("dictationEnabled").value_or(false); }

void StoredSettingsDictation::setEnabled(bool enabled) { defaults_.set("dictationEnabled", Json(enabled)); }

DictationKey StoredSettingsDictation::key() const {
    // Stored text that names no known key falls back to right Command.
    return dictationKeyFromRawValue(defaults_.stringValue("dictationKey").value_or("")).value_or(DictationKey::rightCommand);
}

void StoredSettingsDictation::setKey(DictationKey key) { defaults_.set("dictationKey", Json(rawValue(key))); }

bool StoredSettingsDictation::playsSounds() const { return defaults_.boolValue("dictationSounds").value_or(true); }

void StoredSettingsDictation::setPlaysSounds(bool plays) { defaults_.set("dictationSounds", Json(plays)); }

Connection ControllerSettingsDictation::observe(std::function<void()> changed) const {
    // Generic because the observed values differ in type; the new value is dropped.
    auto any = [changed](const auto&) { changed(); };
    // The returned connection's closure owns this vector, and clearing it ends all four together.
    auto kept = std::make_shared<std::vector<Connection>>();
    kept->push_back(controller_.isEnabled().observe(any));
    kept->push_back(controller_.key().observe(any));
    kept->push_back(controller_.playsSounds().observe(any));
    kept->push_back(controller_.isTrusted().observe(any));
    return Connection([kept] { kept->clear(); });
}

Connection StoredSettingsDictation::observe(std::function<void()> changed) const {
    auto kept = std::make_shared<std::vector<Connection>>();
    // These must match the names used by the getters and setters above.
    for (const char* key : {"dictationEnabled", "dictationKey", "dictationSounds"}) {
        kept->push_back(defaults_.observe(key, changed));
    }
    // Trust is not a stored setting, so it needs its own observer.
    kept->push_back(trusted_.observe([changed](bool) { changed(); }));
    return Connection([kept] { kept->clear(); });
}

}  // namespace tovira
