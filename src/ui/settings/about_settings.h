#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/updater.h"
#include "models/model_package.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"
#include "ui/settings/settings_models.h"

namespace tovira {

// The version of this build: its dotted version and its build number, each
// none when the build does not say.
struct AppVersion {
    std::optional<std::string> shortVersion = std::nullopt;
    std::optional<std::string> build = std::nullopt;
};

// The last tab: the mark, the name and version, the privacy note, the
// support address, the update check (where the build has an updater) and the
// models with their licences and where they come from.
struct AboutSettings {
    SettingsModels* models = nullptr;
    Updater* updater = nullptr;
    AppVersion version = {};
    std::string supportAddress = {};
    // Opens an address in the desktop's own application for it.
    std::function<void(const std::string&)> openURL = {};

    // "Версія 1.2 (34) · бета", an em dash for what is missing.
    static std::string versionLine(const AppVersion& version);
    // A new message to support, its subject percent-encoded as UTF-8.
    static std::string supportMailURL(const std::string& address);
    // The catalog without the legacy speech package, unless that one is
    // installed or being worked on.
    static std::vector<ModelPackage> creditedPackages(const SettingsModels& models);

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
