#include "ui/settings/settings_dictation.h"

#include <memory>
#include <vector>

namespace tovira {

StoredSettingsDictation::StoredSettingsDictation(Defaults& defaults, const Accessibility& accessibility)
    : defaults_(defaults), trusted_(accessibility.isTrusted()) {}

bool StoredSettingsDictation::isEnabled() const { return defaults_.boolValue("dictationEnabled").value_or(false); }

void StoredSettingsDictation::setEnabled(bool enabled) { defaults_.set("dictationEnabled", Json(enabled)); }

SettingsDictation::Key StoredSettingsDictation::key() const {
    return defaults_.stringValue("dictationKey") == "rightOption" ? Key::rightOption : Key::rightCommand;
}

void StoredSettingsDictation::setKey(Key key) {
    defaults_.set("dictationKey", Json(key == Key::rightOption ? "rightOption" : "rightCommand"));
}

bool StoredSettingsDictation::playsSounds() const { return defaults_.boolValue("dictationSounds").value_or(true); }

void StoredSettingsDictation::setPlaysSounds(bool plays) { defaults_.set("dictationSounds", Json(plays)); }

Connection StoredSettingsDictation::observe(std::function<void()> changed) const {
    auto kept = std::make_shared<std::vector<Connection>>();
    for (const char* key : {"dictationEnabled", "dictationKey", "dictationSounds"}) {
        kept->push_back(defaults_.observe(key, changed));
    }
    kept->push_back(trusted_.observe([changed](bool) { changed(); }));
    return Connection([kept] { kept->clear(); });
}

}  // namespace tovira
