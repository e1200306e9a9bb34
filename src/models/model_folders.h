#pragma once

#include <filesystem>
#include <string_view>

namespace tovira::modelFolders {

// The receipt's name inside a package folder.
inline constexpr std::string_view receiptFileName = ".verified.json";
// A plan is named by its package id followed by this, beside the staging package folder.
inline constexpr std::string_view planFileSuffix = ".plan.json";
// The staging root's name inside the models folder.
inline constexpr std::string_view stagingFolderName = ".downloads";

// "Tovira/Models" in the application-data folder: one folder per installed
// package, named by its id.
std::filesystem::path modelsRoot(const std::filesystem::path& applicationSupport);
// "Tovira/Models/.downloads" below `base`: the application-data folder, or
// the temporary folder when that cannot be had.
std::filesystem::path stagingRoot(const std::filesystem::path& base);
std::filesystem::path packageFolder(const std::filesystem::path& modelsRoot, std::string_view packageID);
std::filesystem::path receiptFile(const std::filesystem::path& packageFolder);
std::filesystem::path stagingPackageFolder(const std::filesystem::path& stagingRoot, std::string_view packageID);
std::filesystem::path planFile(const std::filesystem::path& stagingRoot, std::string_view packageID);

}  // namespace tovira::modelFolders
