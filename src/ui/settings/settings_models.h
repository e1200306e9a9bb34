#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.h"
#include "models/model_manager.h"
#include "models/model_package.h"
#include "models/model_purpose.h"
#include "models/model_readiness.h"

namespace tovira {

// The model manager as the settings see it: the catalog, the selection, the
// readiness of each package and the few calls the tabs make. Main thread only.
class SettingsModels {
public:
    virtual ~SettingsModels() = default;

    // The catalog, in catalog order.
    virtual const std::vector<ModelPackage>& packages() const = 0;
    virtual std::string selectedSummaryID() const = 0;
    virtual ModelReadiness state(const std::string& packageID) const = 0;
    // The selected package of `purpose`, none when there is none.
    virtual std::optional<ModelPackage> package(ModelPurpose purpose) const = 0;
    // The models folder.
    virtual std::filesystem::path root() const = 0;

    virtual void selectSummaryModel(const std::string& packageID) = 0;
    // Starts the package's preparation and calls `done` once its job has ended.
    virtual void prepareAndWait(const ModelPackage& package, std::function<void()> done) = 0;
    virtual void cancel(const ModelPackage& package) = 0;

    // Runs `changed` whenever the selection or a readiness changed.
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) const = 0;
};

// The application's model manager behind that view.
class ManagerSettingsModels final : public SettingsModels {
public:
    explicit ManagerSettingsModels(ModelManager& models) : models_(models) {}

    const std::vector<ModelPackage>& packages() const override { return models_.packages(); }
    std::string selectedSummaryID() const override { return models_.selectedSummaryID().get(); }
    ModelReadiness state(const std::string& packageID) const override { return models_.state(packageID); }
    std::optional<ModelPackage> package(ModelPurpose purpose) const override { return models_.package(purpose); }
    std::filesystem::path root() const override { return models_.root(); }
    void selectSummaryModel(const std::string& packageID) override { models_.selectSummaryModel(packageID); }
    void prepareAndWait(const ModelPackage& package, std::function<void()> done) override {
        models_.prepareAndWait(package, std::move(done));
    }
    void cancel(const ModelPackage& package) override { models_.cancel(package); }
    Connection observe(std::function<void()> changed) const override;

private:
    ModelManager& models_;
};

}  // namespace tovira
