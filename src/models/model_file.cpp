/*
 * Converts the file list that plans and receipts share to and from JSON and checks it against a
 * package. Reading goes from the text through modelFileFromJson for each entry, and one bad entry
 * rejects the whole document. Errors travel as exceptions up to readFingerprintedFiles, which
 * turns them into an empty result. Decoding doesn't tie a document to a package: that takes a
 * separate call of belongsTo.
 */
#include "models/model_file.h"

#include <algorithm>
#include <exception>

#include "base/files.h"
#include "models/hub_url.h"
#include "models/local_path.h"

namespace tovira {

void sortByLocalPath(std::vector<ModelFile>& files) {
    // Being stable, the sort leaves entries with equal paths in the order they came in.
    std::stable_sort(files.begin(), files.end(),
                     [](const ModelFile& a, const ModelFile& b) { return a.localPath < b.localPath; });
}

Json toJson(const ModelFile& file) {
    Json object = Json::object();
    object.set("localPath", file.localPath).set("url", file.url).set("size", file.size);
    object.setIfPresent("sha256", file.sha256).setIfPresent("gitSHA1", file.gitSHA1);
    return object;
}

ModelFile modelFileFromJson(const JsonReader& reader) {
    // A braced list is evaluated left to right, so with several bad members the first one in this
    // order is reported. The order must also match the fields of ModelFile.
    ModelFile file{reader.requiredString("localPath"), reader.requiredString("url"), reader.requiredInt("size"),
                   reader.optionalString("sha256"), reader.optionalString("gitSHA1")};
    // The path decides where a download is written and which file is trusted.
    if (!isSafeRelativePath(file.localPath)) reader.fail("localPath", "not a safe relative path");
    if (!isValidURL(file.url)) reader.fail("url", "not an http(s) URL");
    return file;
}

bool belongsTo(const FingerprintedFiles& document, const LocalModelCatalog::Definition& definition) {
    // An empty file list passes all_of, so the fingerprint alone decides then; verifyInstalled
    // rejects such a receipt through requiredFiles.
    return document.fingerprint == definition.fingerprint() &&
           std::all_of(document.files.begin(), document.files.end(), [&](const ModelFile& file) {
               // A document can also be built in memory without passing modelFileFromJson, hence
               // the second look at the path.
               return isSafeRelativePath(file.localPath) && definition.includes(file.localPath);
           });
}

std::string encodeFingerprintedFiles(const FingerprintedFiles& document) {
    Json files = Json::array();
    for (const ModelFile& file : document.files) files.push(toJson(file));
    Json object = Json::object();
    object.set("fingerprint", document.fingerprint).set("files", std::move(files));
    return writeJson(object);
}

FingerprintedFiles decodeFingerprintedFiles(std::string_view text) {
    const Json document = parseJson(text);
    const JsonReader reader(document);
    FingerprintedFiles result{reader.requiredString("fingerprint"), {}};
    for (const JsonReader& file : reader.requiredObjectArray("files")) result.files.push_back(modelFileFromJson(file));
    return result;
}

std::optional<FingerprintedFiles> readFingerprintedFiles(const std::filesystem::path& file) {
    try {
        return decodeFingerprintedFiles(Files::read(file));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void writeFingerprintedFiles(const std::filesystem::path& file, const FingerprintedFiles& document) {
    Files::writeAtomically(file, encodeFingerprintedFiles(document));
}

}  // namespace tovira
