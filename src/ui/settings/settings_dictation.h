#pragma once

#include <functional>

#include "base/defaults.h"
#include "base/observable.h"
#include "base/signal.h"
#include "platform/accessibility.h"

namespace tovira {

// The dictation controller as its settings tab sees it: the three stored
// settings, the trust flag as last seen, and the calls the tab makes. Main
// thread only.
class SettingsDictation {
public:
    // The key held to dictate: the right Ctrl key (the default) or the right Alt key.
    enum class Key { rightCommand, rightOption };

    virtual ~SettingsDictation() = default;

    virtual bool isEnabled() const = 0;
    // Stores "dictationEnabled", then listens for the key while on.
    virtual void setEnabled(bool enabled) = 0;
    virtual Key key() const = 0;
    // Stores "dictationKey" ("rightCommand" or "rightOption").
    virtual void setKey(Key key) = 0;
    virtual bool playsSounds() const = 0;
    // Stores "dictationSounds".
    virtual void setPlaysSounds(bool plays) = 0;
    // Whether other applications may be read, as last seen; set from
    // outside without side effects.
    virtual bool isTrusted() const = 0;
    virtual void setTrusted(bool trusted) = 0;
    // Takes the key monitors down and, while enabled, puts them up again.
    virtual void startListening() = 0;
    // Asks for trust where the desktop can, and watches for it.
    virtual void requestAccessibility() = 0;

    // Runs `changed` after any of the values above changed.
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) const = 0;
};

// The dictation settings as stored, for as long as no dictation controller
// of the application's own listens for the key: the values are the stored
// ones and the trust flag starts as the desktop reports it.
class StoredSettingsDictation final : public SettingsDictation {
public:
    StoredSettingsDictation(Defaults& defaults, const Accessibility& accessibility);

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    Key key() const override;
    void setKey(Key key) override;
    bool playsSounds() const override;
    void setPlaysSounds(bool plays) override;
    bool isTrusted() const override { return trusted_.get(); }
    void setTrusted(bool trusted) override { trusted_.set(trusted); }
    void startListening() override {}
    // There is no prompt to show: the X server takes the key monitor or not.
    void requestAccessibility() override {}
    Connection observe(std::function<void()> changed) const override;

private:
    Defaults& defaults_;
    Observable<bool> trusted_;
};

}  // namespace tovira
