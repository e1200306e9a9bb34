/*
 * Joins a catalog definition with its pinned list into the files to download. Each entry is
 * checked before its URL is built, and one failure abandons the list, so a plan never holds only
 * part of a package.
 */
#include "models/resolve_urls.h"

#include "models/hub_url.h"
#include "models/local_ai_error.h"
#include "models/local_path.h"

namespace tovira {

std::vector<ModelFile> resolveURLs(const LocalModelCatalog::Definition& definition, const PinnedCatalog& pinned,
                                   std::string_view hubBaseUrl) {
    const auto list = pinned.find(definition.package.id);
    // The end test must come first, because the other two conditions dereference the iterator.
    if (list == pinned.end() || list->second.revision != definition.revision || list->second.files.empty()) {
        throw LocalAIError::invalidArtifact("manifest");
    }
    std::vector<ModelFile> files;
    files.reserve(list->second.files.size());
    for (const PinnedModelFile& pinnedFile : list->second.files) {
        if (!isSafeRelativePath(pinnedFile.path) || pinnedFile.size < 1 || !definition.includes(pinnedFile.path) ||
            !pinnedFile.hasWellFormedDigest()) {
            throw LocalAIError::invalidArtifact(pinnedFile.path);
        }
        // The revision used here equals the pinned list's, as checked above, so the sizes and
        // digests belong to the same commit the URL names.
        std::string url =
            hubResolveURL(hubBaseUrl, definition.package.repository, definition.revision, pinnedFile.path);
        if (!isValidURL(url)) throw LocalAIError::invalidArtifact(pinnedFile.path);
        files.push_back({pinnedFile.path, std::move(url), pinnedFile.size, pinnedFile.sha256, pinnedFile.gitSHA1});
    }
    sortByLocalPath(files);
    return files;
}

}  // namespace tovira
