#pragma once

#include <filesystem>
#include <string_view>

namespace tovira {

// Local paths of plans, receipts and pinned tables are outside input: they
// come from files on disk. A path is safe when it is relative, has no empty
// part (so no "//" and no "/" at either end), no ".." part, no backslash and
// no NUL. "." parts are allowed; they stay inside the folder.
bool isSafeRelativePath(std::string_view path);

// Whether an item on the way from `folder` down to `folder`/`localPath` is a
// symbolic link: any folder between them or the item itself (`folder` is the
// caller's and not looked at). The walk stops at the first missing item.
// `localPath` must be safe.
bool hasSymbolicLinkOnTheWay(const std::filesystem::path& folder, std::string_view localPath);

// `folder`/`localPath`, once `localPath` is safe and no symbolic link lies on
// the way; otherwise throws LocalAIError invalidArtifact with `localPath` as
// the detail. The item itself need not exist.
std::filesystem::path fileLocation(const std::filesystem::path& folder, std::string_view localPath);

}  // namespace tovira
