#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/model_manager.h"
#include "models/model_package.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"

namespace tovira {

// The strip above the main window's detail that asks for the on-device
// models and then follows their download. It holds no state: everything it
// shows is read from the model manager on every build.
struct ModelSetupBanner {
    // What the strip draws, reduced from the manager.
    struct Look {
        bool isWorking = false;
        // 0 to 1, shown while working.
        double progress = 0;
        // The package names and size, shown while not working.
        std::string description = {};
        std::optional<std::string> failure = std::nullopt;
    };

    std::reference_wrapper<ModelManager> models;

    // The selected speech and summary packages, in that order; a purpose
    // with no selected package is left out.
    std::vector<ModelPackage> packages() const;
    bool isWorking() const { return isWorking(packages(), models.get().states().get()); }
    std::optional<std::string> failure() const { return failure(packages(), models.get().states().get()); }
    Look look() const;

    kit::View body(kit::ViewContext& context) const;

    // Whether some package is downloading or preparing.
    static bool isWorking(const std::vector<ModelPackage>& packages, const ModelManager::States& states);
    // The message of the first failed package.
    static std::optional<std::string> failure(const std::vector<ModelPackage>& packages,
                                              const ModelManager::States& states);
    static std::string title(bool isWorking);
    // "42% · …": the whole per cent, never rounded up to a finish not reached.
    static std::string progressLine(double progress);
    static std::string description(const std::vector<ModelPackage>& packages, std::int64_t bytes);
    static std::string buttonTitle(bool failed);
    // The strip for `look`; `download` is the button's action.
    static kit::View content(const Look& look, std::function<void()> download);
};

}  // namespace tovira
