/*
 * Builds the speech toolkit's errors: the factories settle the user's text, and the constructor
 * stores it both as the std::runtime_error message and in description_, so what() and
 * description() agree.
 */
#include "platform/speech_toolkit.h"

#include <utility>

#include "base/localized.h"

namespace tovira {
namespace {

std::string describe(SpeechToolkitError::Kind kind) {
    switch (kind) {
        case SpeechToolkitError::Kind::modelsUnsupported:
            return localized(
                "Розпізнавання мовлення на цьому комп'ютері недоступне: моделі мовлення зібрано для іншої платформи.");
        case SpeechToolkitError::Kind::modelInvalid:
            // This kind has no fixed text: modelInvalid() composes its own from the detail, so
            // asking here gives an empty string.
            break;
    }
    return {};
}

}  // namespace

SpeechToolkitError::SpeechToolkitError(Kind kind, std::filesystem::path folder, const std::string& description)
    : std::runtime_error(description), kind_(kind), folder_(std::move(folder)), description_(description) {}

SpeechToolkitError SpeechToolkitError::modelsUnsupported(const std::filesystem::path& folder) {
    return SpeechToolkitError(Kind::modelsUnsupported, folder, describe(Kind::modelsUnsupported));
}

SpeechToolkitError SpeechToolkitError::modelInvalid(const std::filesystem::path& file, const std::string& detail) {
    // Only the detail reaches the text; the path is kept in the error but not added to the
    // message.
    return SpeechToolkitError(Kind::modelInvalid, file, "Моделі мовлення не вдалося запустити: " + detail);
}

std::string SpeechToolkitError::description() const { return description_; }

}  // namespace tovira
