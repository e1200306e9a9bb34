#pragma once

#include <filesystem>
#include <optional>

#include "models/model_file.h"

namespace tovira {

// What a package's download fetches. It lies in the staging root while the
// download runs, across relaunches, until the package is installed or its
// staging is discarded.
struct ModelDownloadPlan : FingerprintedFiles {};

// The plan in `file`; none when it is missing, unreadable or does not decode.
inline std::optional<ModelDownloadPlan> readPlan(const std::filesystem::path& file) {
    return readFingerprintedFilesAs<ModelDownloadPlan>(file);
}

}  // namespace tovira
