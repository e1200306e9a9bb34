/*
 * Builds the LLM runtime's errors. Each factory fixes the case and which fields are filled, the
 * constructor composes the what() text once, and description() picks the user's message by case,
 * leaving the detail out of it.
 */
#include "platform/llm_runtime_error.h"

#include <utility>

#include "base/localized.h"

namespace tovira {

LlmRuntimeError::LlmRuntimeError(Case kind, std::string file, std::string detail)
    : case_(kind), file_(std::move(file)), detail_(std::move(detail)) {
    // Reads the members because the parameters have been moved from. File "a.json" with detail
    // "bad" gives "a.json: bad"; without a file the detail stands alone, with no leading colon.
    what_ = file_.empty() ? detail_ : file_ + ": " + detail_;
}

LlmRuntimeError LlmRuntimeError::modelUnavailable(std::string detail) {
    return LlmRuntimeError(Case::modelUnavailable, {}, std::move(detail));
}

LlmRuntimeError LlmRuntimeError::invalidModelFile(std::string file, std::string reason) {
    return LlmRuntimeError(Case::invalidModelFile, std::move(file), std::move(reason));
}

LlmRuntimeError LlmRuntimeError::unsupportedParameters(std::string detail) {
    return LlmRuntimeError(Case::unsupportedParameters, {}, std::move(detail));
}

LlmRuntimeError LlmRuntimeError::invalidModelOutput(std::string detail) {
    return LlmRuntimeError(Case::invalidModelOutput, {}, std::move(detail));
}

std::string LlmRuntimeError::description() const {
    switch (case_) {
    case Case::modelUnavailable:
        return localized("Модель підсумків не може працювати в цій системі: для Linux немає середовища, яке "
                         "виконує цю модель. Запис і текст збережено.");
    case Case::invalidModelFile: return localized("Файл моделі «%@» пошкоджений.", file_);
    case Case::unsupportedParameters: return localized("Середовище моделі не підтримує ці параметри генерації.");
    case Case::invalidModelOutput: return localized("Модель повернула непридатний результат.");
    }
    // Reached only if case_ holds a value outside the enum, since each enumerator returns above.
    return {};
}

}  // namespace tovira
