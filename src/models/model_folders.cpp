/*
 * Joins names into the paths of the models tree without touching the disk. For base "/data" and
 * package "x", the staging folder is "/data/Tovira/Models/.downloads/x" and its plan
 * "/data/Tovira/Models/.downloads/x.plan.json".
 */
#include "models/model_folders.h"

#include <string>

namespace tovira::modelFolders {

std::filesystem::path modelsRoot(const std::filesystem::path& applicationSupport) {
    return applicationSupport / "Tovira" / "Models";
}

std::filesystem::path stagingRoot(const std::filesystem::path& base) {
    return modelsRoot(base) / std::string(stagingFolderName);
}

std::filesystem::path packageFolder(const std::filesystem::path& modelsRoot, std::string_view packageID) {
    // An absolute packageID would replace modelsRoot in this join instead of extending it, so pass
    // a plain id.
    return modelsRoot / std::string(packageID);
}

std::filesystem::path receiptFile(const std::filesystem::path& packageFolder) {
    return packageFolder / std::string(receiptFileName);
}

std::filesystem::path stagingPackageFolder(const std::filesystem::path& stagingRoot, std::string_view packageID) {
    return stagingRoot / std::string(packageID);
}

std::filesystem::path planFile(const std::filesystem::path& stagingRoot, std::string_view packageID) {
    return stagingRoot / (std::string(packageID) + std::string(planFileSuffix));
}

}  // namespace tovira::modelFolders
