/*
 * Turns a caught exception into the text shown to the user by testing its dynamic type, one cast
 * after another; an exception that matches none of the casts falls back to its own what().
 */
#include "models/model_failure_description.h"

#include <cstring>

#include "base/files.h"
#include "base/json.h"
#include "base/localized.h"
#include "models/local_ai_error.h"
#include "platform/tokenizer_error.h"
#include "platform/url_error.h"

namespace tovira {

std::string modelFailureDescription(const std::exception& failure) {
    if (const auto* model = dynamic_cast<const LocalAIError*>(&failure)) return model->description();
    if (const auto* download = dynamic_cast<const URLError*>(&failure)) return download->description();
    if (const auto* tokenizer = dynamic_cast<const TokenizerError*>(&failure)) return tokenizer->description();
    if (const auto* file = dynamic_cast<const FileError*>(&failure)) {
        // The stored code is an errno value, which strerror turns into words. Just the last path
        // component is shown: "/a/b/config.json" appears as "config.json".
        return localized("Помилка файлу «%@»: %@", file->path().filename().string(), std::strerror(file->code()));
    }
    if (dynamic_cast<const JsonError*>(&failure) != nullptr) {
        return localized("Файл моделі пошкоджений: %@", failure.what());
    }
    return failure.what();
}

}  // namespace tovira
