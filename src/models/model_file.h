#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "models/local_model_catalog.h"

namespace tovira {

// One file of a download plan or a receipt.
struct ModelFile {
    // The pinned path: where the file lies in the staging folder and, once
    // installed, in the package folder.
    std::string localPath;
    // The absolute URL the file is downloaded from.
    std::string url;
    // Exact length in bytes.
    std::int64_t size = 0;
    std::optional<std::string> sha256;
    std::optional<std::string> gitSHA1;

    friend bool operator==(const ModelFile&, const ModelFile&) = default;
};

// Ascending by local path in byte order ("." before "_", upper case before
// lower case, a path before the longer paths that start with it).
void sortByLocalPath(std::vector<ModelFile>& files);

// The object of one file: "localPath", "url", "size", then "sha256" and
// "gitSHA1" when set.
Json toJson(const ModelFile& file);
// Reads a file object; unknown members are ignored. Throws JsonError for a
// missing or mistyped member, for a local path that is not safe
// (isSafeRelativePath) and for a URL that is not an http(s) URL.
ModelFile modelFileFromJson(const JsonReader& reader);

// The document plans and receipts share: {"fingerprint":…,"files":[…]},
// compact, members in that order, "/" written as "\/".
struct FingerprintedFiles {
    // A package's fingerprint (id, ":", revision).
    std::string fingerprint;
    std::vector<ModelFile> files;

    friend bool operator==(const FingerprintedFiles&, const FingerprintedFiles&) = default;
};

// Whether the document is the package's: it carries the package's
// fingerprint, and every file it lists belongs to the package. A plan or
// receipt of another revision, or one that names a file the package does not
// have, is not.
bool belongsTo(const FingerprintedFiles& document, const LocalModelCatalog::Definition& definition);

std::string encodeFingerprintedFiles(const FingerprintedFiles& document);
// Throws JsonError when the text is not such a document.
FingerprintedFiles decodeFingerprintedFiles(std::string_view text);
// The document in `file`, or none when the file is missing, cannot be read or
// does not decode: such a file counts as absent, and nothing repairs it.
std::optional<FingerprintedFiles> readFingerprintedFiles(const std::filesystem::path& file);
// The same, as a plan or a receipt.
template <class Document>
std::optional<Document> readFingerprintedFilesAs(const std::filesystem::path& file) {
    auto document = readFingerprintedFiles(file);
    if (!document) return std::nullopt;
    return Document{std::move(*document)};
}
// Replaces `file` atomically; throws FileError.
void writeFingerprintedFiles(const std::filesystem::path& file, const FingerprintedFiles& document);

}  // namespace tovira
