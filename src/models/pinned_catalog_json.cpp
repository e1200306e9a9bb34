/*
 * Turns the JSON table of pinned files into a map from package id to revision and file list,
 * keeping the files in the order they are written. The first bad entry throws, so a caller gets
 * the whole table or nothing.
 */
#include "models/pinned_catalog_json.h"

#include "base/json.h"

namespace tovira {

PinnedCatalog decodePinnedCatalog(std::string_view json) {
    const Json document = parseJson(json);
    const JsonReader table(document);
    PinnedCatalog catalog;
    const std::vector<JsonReader> packages = table.requiredObjectArray("packages");
    for (const JsonReader& package : packages) {
        PinnedFileList list{package.requiredString("revision"), {}};
        for (const JsonReader& file : package.requiredObjectArray("files")) {
            PinnedModelFile pinned{file.requiredString("path"), file.requiredInt("size"),
                                   file.optionalString("sha256"), file.optionalString("gitSHA1")};
            // Equal presence means both or neither. An empty string counts as present, so a digest
            // written "" passes here and fails later in hasWellFormedDigest.
            if (pinned.sha256.has_value() == pinned.gitSHA1.has_value()) {
                throw JsonError(file.path(), "needs exactly one of sha256 and gitSHA1");
            }
            list.files.push_back(std::move(pinned));
        }
        const std::string id = package.requiredString("id");
        // emplace leaves an existing entry alone and reports false, so a repeated id cannot
        // replace the earlier list.
        if (!catalog.emplace(id, std::move(list)).second) {
            throw JsonError(package.path(), "the package \"" + id + "\" appears twice");
        }
    }
    return catalog;
}

}  // namespace tovira
