#pragma once

#include <map>
#include <string>
#include <vector>

#include "models/pinned_model_file.h"

namespace tovira {

// The pinned files of one package.
struct PinnedFileList {
    // The hub commit the files are pinned to; the revision of the package's
    // catalog definition.
    std::string revision;
    // Ascending by path in byte order.
    std::vector<PinnedModelFile> files;

    friend bool operator==(const PinnedFileList&, const PinnedFileList&) = default;
};

// Pinned file lists by package id.
using PinnedCatalog = std::map<std::string, PinnedFileList, std::less<>>;

}  // namespace tovira
