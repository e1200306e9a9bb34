/*
 * Refuses each load with an exception that names the folder, without looking at what the folder
 * holds.
 */
#include "llm/unavailable_language_model_backend.h"

#include "platform/llm_runtime_error.h"

namespace tovira {

std::unique_ptr<LanguageModel> UnavailableLanguageModelBackend::load(const std::filesystem::path& folder) {
    throw LlmRuntimeError::modelUnavailable("no runtime on this system runs the model in " + folder.string());
}

}  // namespace tovira
