#pragma once

#include <string>
#include <vector>

#include "models/model_package.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"
#include "ui/settings/settings_models.h"

namespace tovira {

// The fourth tab: which summary package is used, and for it and the speech
// package where each stands, with a download or cancel button. It keeps no
// state: everything is read from the model manager and every control is one
// call to it.
struct ModelSettings {
    SettingsModels* models = nullptr;
    // At least 16 GiB of memory: the larger summary package is offered.
    bool canRunLarge = false;

    // The summary packages to choose from, the larger one first; it is left
    // out below 16 GiB unless it is the stored choice, which is then shown
    // chosen rather than hidden.
    static std::vector<ModelPackage> summaryChoices(const std::vector<ModelPackage>& packages, bool canRunLarge,
                                                    const std::string& selectedID);
    // "Точніше · " or "Швидше · ", the name and the size.
    static std::string choiceLabel(const ModelPackage& package);

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
