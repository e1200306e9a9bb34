#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "models/model_purpose.h"

namespace tovira {

// One downloadable model package, as every part of the system passes it
// around. Two packages are the same only when every field is: a record that
// differs from the catalog in anything, even its size, is not a catalog package.
struct ModelPackage {
    // The package's folder name under the models root, and the key of its
    // readiness, leases, downloads and the selection settings.
    std::string id;
    std::string name;
    ModelPurpose purpose = ModelPurpose::speech;
    // The hub repository: owner, "/", name.
    std::string repository;
    // The layout inside its family; the speech engine loads "ultra" its own way.
    std::string variant;
    // Expected size when installed; weights the preparation progress.
    std::int64_t estimatedBytes = 0;
    bool recommended = false;
    // The repository's page on the hub: the hub base URL followed by `repository`.
    std::string sourceURL;
    std::string license;

    friend bool operator==(const ModelPackage&, const ModelPackage&) = default;
};

}  // namespace tovira

template <>
struct std::hash<tovira::ModelPackage> {
    std::size_t operator()(const tovira::ModelPackage& package) const noexcept;
};
