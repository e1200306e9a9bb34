/*
 * Sizes are read on the serial queue and handed over to the main queue; the queued walks share
 * ending_, which the destructor cancels.
 */
#include "ui/settings/storage_measurer.h"

#include "base/files.h"
#include "ui/settings/folder_size.h"

namespace tovira {

StorageMeasurer::StorageMeasurer(MainQueue& main) : main_(main) {}

// Cancels before any member is destroyed, while queued blocks can still reach ending_ through
// this.
StorageMeasurer::~StorageMeasurer() { ending_.cancel(); }

StorageFigures StorageMeasurer::figures(const std::filesystem::path& meetings,
                                        const std::optional<std::filesystem::path>& models,
                                        const CancelToken* cancel) {
    StorageFigures figures{.meetingsBytes = folderSize(meetings, cancel)};
    if (models) figures.modelsBytes = folderSize(*models, cancel);
    // A failed free-space query leaves freeBytes empty and keeps the sizes already measured.
    try {
        figures.freeBytes = Files::freeSpace(meetings);
    } catch (const FileError&) {
    }
    return figures;
}

void StorageMeasurer::measure(std::filesystem::path meetings, std::optional<std::filesystem::path> models,
                              std::function<void(StorageFigures)> done) {
    queue_.async([this, meetings = std::move(meetings), models = std::move(models), done = std::move(done)] {
        const StorageFigures measured = figures(meetings, models, &ending_);
        // A cancelled walk's figures may be partial, so they are dropped.
        if (ending_.isCancelled()) return;
        // Captures copies and not this, so the block does not depend on the measurer still being
        // there.
        main_.async([done, measured] { done(measured); });
    });
}

}  // namespace tovira
