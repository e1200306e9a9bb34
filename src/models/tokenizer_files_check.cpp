/*
 * Proves that a tokenizer folder is usable by parsing its two JSON files and looking for a
 * vocabulary in the first. Nothing parsed is kept: the outcome is either a plain return or a
 * TokenizerLoadError.
 */
#include "models/tokenizer_files_check.h"

#include <utility>

#include "base/files.h"
#include "base/json.h"
#include "base/localized.h"

namespace tovira {
namespace {

Json readObject(const std::filesystem::path& folder, const std::string& name) {
    Json document;
    try {
        // Reading and parsing share one try, so a missing file and malformed text both surface as
        // an error that names the file.
        document = parseJson(Files::read(folder / name));
    } catch (const std::exception& error) {
        throw TokenizerLoadError(name, error.what());
    }
    if (!document.isObject()) throw TokenizerLoadError(name, "not a JSON object");
    return document;
}

bool hasVocabulary(const Json& tokenizer) {
    const Json* model = tokenizer.find("model");
    const Json* vocabulary = model ? model->find("vocab") : nullptr;
    if (!vocabulary) return false;
    if (vocabulary->isObject()) return !vocabulary->asObject().empty();
    if (vocabulary->isArray()) return !vocabulary->asArray().empty();
    return false;
}

}  // namespace

// what_ is built from the members because the parameters have already been moved from. This relies
// on file_ and reason_ being declared before what_.
TokenizerLoadError::TokenizerLoadError(std::string file, std::string reason)
    : file_(std::move(file)), reason_(std::move(reason)), what_(file_ + ": " + reason_) {}

std::string TokenizerLoadError::description() const {
    return localized("Не вдалося завантажити токенізатор моделі: файл «%@» пошкоджений.", file_);
}

void checkTokenizerFiles(const std::filesystem::path& folder) {
    const Json tokenizer = readObject(folder, "tokenizer.json");
    if (!hasVocabulary(tokenizer)) throw TokenizerLoadError("tokenizer.json", "the model has no vocabulary");
    // The result is dropped, since being a JSON object is all that is asked of this file.
    readObject(folder, "tokenizer_config.json");
}

}  // namespace tovira
