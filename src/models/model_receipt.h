#pragma once

#include <filesystem>
#include <optional>

#include "models/model_file.h"

namespace tovira {

// What an installed package was verified to hold: written once, as
// ".verified.json" in the staging folder just before it becomes the package
// folder, and only read afterwards.
struct ModelReceipt : FingerprintedFiles {};

// The receipt in `file`; none when it is missing, unreadable or does not decode.
inline std::optional<ModelReceipt> readReceipt(const std::filesystem::path& file) {
    return readFingerprintedFilesAs<ModelReceipt>(file);
}

}  // namespace tovira
