#pragma once

#include <exception>
#include <string>

namespace tovira {

// Why the tokenizer layer could not load a model's tokenizer or apply its
// chat template. `file` names the tokenizer file at fault where there is one;
// `reason` says what was wrong, in English, for the log.
class TokenizerError : public std::exception {
public:
    enum class Case {
        // A file the tokenizer needs is not in the model folder.
        missingFile,
        // A file is there but unreadable or not of the form it must have.
        invalidFile,
        // The file names a component kind this tokenizer does not have.
        unsupportedComponent,
        // The model has no chat template.
        noChatTemplate,
        // The chat template does not compile, or failed while it ran
        // (the template itself may refuse the conversation it is given).
        chatTemplateFailed,
    };

    static TokenizerError missingFile(std::string file);
    static TokenizerError invalidFile(std::string file, std::string reason);
    static TokenizerError unsupportedComponent(std::string file, std::string component);
    static TokenizerError noChatTemplate();
    static TokenizerError chatTemplateFailed(std::string reason);

    Case kind() const { return case_; }
    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }

    // The message for the user, localized.
    std::string description() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    TokenizerError(Case kind, std::string file, std::string reason);

    Case case_;
    std::string file_;
    std::string reason_;
    std::string what_;
};

}  // namespace tovira
