#pragma once

#include "models/pinned_file_list.h"

namespace tovira {

// The pinned file lists of the built-in packages, read on first use from the
// table the build compiles in (resources/models/pinned-files.json, filled by
// scripts/pin-model-digests). Where a digest has not been taken from the
// package's repository yet, the entry holds an empty digest of its kind: such
// a file fails every plan, so the package is never downloaded or trusted
// until its digests are filled in.
const PinnedCatalog& pinnedCatalog();

}  // namespace tovira
