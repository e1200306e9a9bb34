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
    }
    return {};
}

}  // namespace

SpeechToolkitError::SpeechToolkitError(Kind kind, std::filesystem::path folder, const std::string& description)
    : std::runtime_error(description), kind_(kind), folder_(std::move(folder)) {}

SpeechToolkitError SpeechToolkitError::modelsUnsupported(const std::filesystem::path& folder) {
    return SpeechToolkitError(Kind::modelsUnsupported, folder, describe(Kind::modelsUnsupported));
}

std::string SpeechToolkitError::description() const { return describe(kind_); }

}  // namespace tovira
