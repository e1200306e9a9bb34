#pragma once

#include "models/model_package.h"
#include "ui/kit/view.h"
#include "ui/settings/settings_models.h"

namespace tovira {

// One package's row in the models tab: its name and where it stands, and a
// button that downloads it or cancels its download. The download is not
// tied to the window: closing it stops nothing.
struct ModelStatusRow {
    SettingsModels* models = nullptr;
    ModelPackage package;

    kit::View body() const;
};

// "Завантажити · " and the package's size.
std::string downloadTitle(const ModelPackage& package);

}  // namespace tovira
