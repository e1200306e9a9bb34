#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "models/summary_diagnostic.h"

namespace tovira {

// The one error of all work with the on-device models: preparing and using
// model packages, speech recognition, summaries and dictation. Its
// description is the Ukrainian text the user reads; the model manager stores
// it as a failed package's message and the processing queue as a failed
// meeting's error message.
class LocalAIError : public std::exception {
public:
    enum class Case {
        invalidArtifact,
        noSpace,
        summaryFailure,
        notEnoughMemory,
        notPrepared,
        unsupportedPackage,
        modelInUse,
        noAudio,
        noSpeech,
        invalidSummary,
        invalidTranslation,
        changedTranscript,
        inputTooLong,
        outputTooLong,
    };

    struct Memory {
        std::int64_t needed = 0;
        std::int64_t available = 0;
        friend bool operator==(const Memory&, const Memory&) = default;
    };

    // A downloaded or installed package failed a check; `detail` names the
    // file, folder or check.
    static LocalAIError invalidArtifact(std::string detail);
    static LocalAIError noSpace(std::int64_t bytesNeeded);
    static LocalAIError summaryFailure(SummaryDiagnostic diagnostic);
    static LocalAIError notEnoughMemory(std::int64_t needed, std::int64_t available);
    static LocalAIError notPrepared() { return LocalAIError(Case::notPrepared, {}); }
    static LocalAIError unsupportedPackage() { return LocalAIError(Case::unsupportedPackage, {}); }
    static LocalAIError modelInUse() { return LocalAIError(Case::modelInUse, {}); }
    static LocalAIError noAudio() { return LocalAIError(Case::noAudio, {}); }
    static LocalAIError noSpeech() { return LocalAIError(Case::noSpeech, {}); }
    static LocalAIError invalidSummary() { return LocalAIError(Case::invalidSummary, {}); }
    static LocalAIError invalidTranslation() { return LocalAIError(Case::invalidTranslation, {}); }
    static LocalAIError changedTranscript() { return LocalAIError(Case::changedTranscript, {}); }
    static LocalAIError inputTooLong() { return LocalAIError(Case::inputTooLong, {}); }
    static LocalAIError outputTooLong() { return LocalAIError(Case::outputTooLong, {}); }

    Case kind() const { return case_; }
    // The payload of the cases that carry one; none for every other case.
    std::optional<std::string> detail() const;
    std::optional<std::int64_t> bytesNeeded() const;
    std::optional<SummaryDiagnostic> diagnostic() const;
    std::optional<Memory> memory() const;

    // The message for the user, localized; byte counts in the units of the
    // interface's language.
    std::string description() const;
    // The description as it read when the error was made.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    using Payload = std::variant<std::monostate, std::string, std::int64_t, SummaryDiagnostic, Memory>;
    LocalAIError(Case kind, Payload payload);

    Case case_;
    Payload payload_;
    std::string what_;
};

}  // namespace tovira
