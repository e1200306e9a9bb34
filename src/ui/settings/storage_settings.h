#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/workspace.h"
#include "ui/kit/component.h"
#include "ui/kit/state.h"
#include "ui/kit/view.h"
#include "ui/settings/settings_models.h"
#include "ui/settings/storage_measurer.h"

namespace tovira {

// The figures the storage tab shows, none until measured.
struct StorageValues {
    std::optional<std::int64_t> meetingsBytes = std::nullopt;
    std::optional<std::int64_t> modelsBytes = std::nullopt;
    std::optional<std::int64_t> freeBytes = std::nullopt;

    friend bool operator==(const StorageValues&, const StorageValues&) = default;
};

// The fifth tab: where the meetings are kept, what they and the models take
// on disk and what is free, and the meetings folder shown in the file
// manager. The sizes are measured in the background each time the tab
// shows; a figure already shown stays until the new one comes, and one that
// comes after the window has gone is dropped.
struct StorageSettings {
    std::filesystem::path meetingsFolder;
    SettingsModels* models = nullptr;
    StorageMeasurer* measurer = nullptr;
    const Workspace* workspace = nullptr;
    // Kept by the window, so that they outlive a switch to another tab.
    kit::Binding<StorageValues> values = kit::Binding<StorageValues>::constant({});

    // The folder the models are kept in, none when the catalog is empty.
    static std::optional<std::filesystem::path> modelsFolder(const SettingsModels& models);
    // "…" until measured, else the size in decimal units.
    static std::string sizeText(std::optional<std::int64_t> bytes);

    kit::View body() const;
};

}  // namespace tovira
