#pragma once

#include <string_view>

#include "models/pinned_file_list.h"

namespace tovira {

// Reads the pinned file table as scripts/pin-model-digests writes it:
// {"packages": [{"id", "repository", "revision", "files": [{"path", "size",
// "sha256" or "gitSHA1"}]}]}. A digest written as "" stays an empty digest of
// its kind, which refuses its package. Throws JsonError naming the fault
// when a member is missing or of the wrong type, when a file gives neither
// or both kinds of digest, or when a package id appears twice.
PinnedCatalog decodePinnedCatalog(std::string_view json);

}  // namespace tovira
