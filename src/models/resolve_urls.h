#pragma once

#include <string_view>
#include <vector>

#include "models/local_model_catalog.h"
#include "models/model_file.h"
#include "models/pinned_file_list.h"

namespace tovira {

// The file list of a new download plan for `definition`: every file of its
// pinned list with its download URL under `hubBaseUrl`, sorted by local path.
// Refuses the whole list, with LocalAIError invalidArtifact, at the first bad
// entry: "manifest" when `pinned` has no list for the package, a list of
// another revision or an empty one; the file's path when the path is not
// safe, the size is below 1, the path does not belong to the package, the
// file has not exactly one well-formed digest, or its URL is not valid.
std::vector<ModelFile> resolveURLs(const LocalModelCatalog::Definition& definition, const PinnedCatalog& pinned,
                                   std::string_view hubBaseUrl);

}  // namespace tovira
