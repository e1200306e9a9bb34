/*
 * Builds the tokenizer's errors. The factories settle the case, the file if there is one, and an
 * English reason; the constructor joins file and reason into the what() text, while description()
 * gives a localized sentence chosen by case, which may name the file but leaves the reason out.
 */
#include "platform/tokenizer_error.h"

#include <utility>

#include "base/localized.h"

namespace tovira {

TokenizerError::TokenizerError(Case kind, std::string file, std::string reason)
    : case_(kind), file_(std::move(file)), reason_(std::move(reason)) {
    // For file "a.json" and component "X", unsupportedComponent() passes the reason "unsupported
    // X", which gives "a.json: unsupported X" here. The two factories that pass no file get the
    // reason alone.
    what_ = file_.empty() ? reason_ : file_ + ": " + reason_;
}

TokenizerError TokenizerError::missingFile(std::string file) {
    return TokenizerError(Case::missingFile, std::move(file), "missing");
}

TokenizerError TokenizerError::invalidFile(std::string file, std::string reason) {
    return TokenizerError(Case::invalidFile, std::move(file), std::move(reason));
}

TokenizerError TokenizerError::unsupportedComponent(std::string file, std::string component) {
    return TokenizerError(Case::unsupportedComponent, std::move(file), "unsupported " + component);
}

TokenizerError TokenizerError::noChatTemplate() {
    return TokenizerError(Case::noChatTemplate, {}, "the model has no chat template");
}

TokenizerError TokenizerError::chatTemplateFailed(std::string reason) {
    return TokenizerError(Case::chatTemplateFailed, {}, "chat template: " + reason);
}

std::string TokenizerError::description() const {
    switch (case_) {
    case Case::missingFile: return localized("У папці моделі немає файлу токенізатора «%@».", file_);
    case Case::invalidFile: return localized("Файл токенізатора «%@» пошкоджений.", file_);
    case Case::unsupportedComponent:
        return localized("Токенізатор моделі має складник, який Tovira не підтримує (файл «%@»).", file_);
    case Case::noChatTemplate: return localized("Модель не має шаблону розмови.");
    case Case::chatTemplateFailed: return localized("Не вдалося застосувати шаблон розмови моделі.");
    }
    // No enumerator gets here; a new case without its own return would give the user an empty
    // message.
    return {};
}

}  // namespace tovira
