#pragma once

#include <exception>
#include <string>

namespace tovira {

// Why the LLM runtime could not load a model or run it. `detail` says more,
// in English, for the log.
class LlmRuntimeError : public std::exception {
public:
    enum class Case {
        // No runtime on this system can run the model's forward pass.
        modelUnavailable,
        // A file of the model folder is unreadable or not of the form it must have.
        invalidModelFile,
        // Parameters this runtime does not honour (it decodes greedily only).
        unsupportedParameters,
        // The forward pass returned no usable logits.
        invalidModelOutput,
    };

    static LlmRuntimeError modelUnavailable(std::string detail);
    static LlmRuntimeError invalidModelFile(std::string file, std::string reason);
    static LlmRuntimeError unsupportedParameters(std::string detail);
    static LlmRuntimeError invalidModelOutput(std::string detail);

    Case kind() const { return case_; }
    // The file at fault for invalidModelFile, else empty.
    const std::string& file() const { return file_; }
    const std::string& detail() const { return detail_; }

    // The message for the user, localized.
    std::string description() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    LlmRuntimeError(Case kind, std::string file, std::string detail);

    Case case_;
    std::string file_;
    std::string detail_;
    std::string what_;
};

}  // namespace tovira
