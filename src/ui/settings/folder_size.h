#pragma once

#include <cstdint>
#include <filesystem>

#include "base/cancel_token.h"

namespace tovira {

// What the files under `folder` take on disk: the allocated blocks of every
// regular file at any depth, hidden ones included. Links are not followed
// and add nothing; entries that cannot be read are passed over; a folder
// that does not exist takes 0. Stops early, with what it counted, once
// `cancel` is cancelled. Blocks: called off the main thread.
std::int64_t folderSize(const std::filesystem::path& folder, const CancelToken* cancel = nullptr);

}  // namespace tovira
