#pragma once

#include "models/pinned_file_list.h"

namespace tovira {

// The pinned file lists of the built-in packages, read on first use from the
// table the build compiles in (resources/models/pinned-files.json, checked
// against the hub by scripts/pin-model-digests). An entry whose digest is
// written empty fails every plan, so a file added to the table without its
// digest is never downloaded or trusted.
const PinnedCatalog& pinnedCatalog();

}  // namespace tovira
