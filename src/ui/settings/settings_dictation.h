#pragma once

#include <functional>

#include "base/defaults.h"
#include "base/observable.h"
#include "base/signal.h"
#include "dictation/dictation_controller.h"
#include "dictation/dictation_key.h"
#include "platform/accessibility.h"

namespace tovira {

// The dictation controller as its settings tab sees it: the three stored
// settings, the trust flag as last seen, and the calls the tab makes. Main
// thread only.
class SettingsDictation {
public:
    virtual ~SettingsDictation() = default;

    virtual bool isEnabled() const = 0;
    // Stores "dictationEnabled", then listens for the key while on.
    virtual void setEnabled(bool enabled) = 0;
    virtual DictationKey key() const = 0;
    // Stores "dictationKey" ("rightCommand" or "rightOption").
    virtual void setKey(DictationKey key) = 0;
    virtual bool playsSounds() const = 0;
    // Stores "dictationSounds".
    virtual void setPlaysSounds(bool plays) = 0;
    // Whether the key may be heard and text put into other applications,
    // as last seen.
    virtual bool isTrusted() const = 0;
    // Asks the desktop again, without a prompt; an answer that differs is
    // kept and, while dictation is on, the key monitors are put up anew.
    virtual void refreshTrust() = 0;
    // Asks for trust where the desktop can, and watches for it.
    virtual void requestAccessibility() = 0;

    // Runs `changed` after any of the values above changed.
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) const = 0;
};

// The application's dictation controller behind that view.
class ControllerSettingsDictation final : public SettingsDictation {
public:
    explicit ControllerSettingsDictation(DictationController& controller) : controller_(controller) {}

    bool isEnabled() const override { return controller_.isEnabled().get(); }
    void setEnabled(bool enabled) override { controller_.setEnabled(enabled); }
    DictationKey key() const override { return controller_.key().get(); }
    void setKey(DictationKey key) override { controller_.setKey(key); }
    bool playsSounds() const override { return controller_.playsSounds().get(); }
    void setPlaysSounds(bool plays) override { controller_.setPlaysSounds(plays); }
    bool isTrusted() const override { return controller_.isTrusted().get(); }
    void refreshTrust() override { controller_.refreshTrust(); }
    void requestAccessibility() override { controller_.requestAccessibility(); }
    Connection observe(std::function<void()> changed) const override;

private:
    DictationController& controller_;
};

// The dictation settings as stored, in a build without dictation (no key
// layer): the values are the stored ones and trust is what the desktop says.
class StoredSettingsDictation final : public SettingsDictation {
public:
    StoredSettingsDictation(Defaults& defaults, const Accessibility& accessibility);

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    DictationKey key() const override;
    void setKey(DictationKey key) override;
    bool playsSounds() const override;
    void setPlaysSounds(bool plays) override;
    bool isTrusted() const override { return trusted_.get(); }
    void refreshTrust() override { trusted_.set(accessibility_.isTrusted()); }
    // There is no prompt to show: the X server takes the key monitor or not.
    void requestAccessibility() override {}
    Connection observe(std::function<void()> changed) const override;

private:
    Defaults& defaults_;
    const Accessibility& accessibility_;
    Observable<bool> trusted_;
};

}  // namespace tovira
