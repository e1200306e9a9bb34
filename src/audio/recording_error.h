#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace tovira {

// The errors of the audio layer: a failed step of the other applications'
// capture or of the microphone, each with the step as a short English phrase
// ("start the device") and the status the device layer gave; a format the
// audio code cannot use; no microphone; no permission for the microphone.
// The description is the Ukrainian text the user reads.
class RecordingError : public std::exception {
public:
    enum class Case { coreAudio, microphone, format, noMicrophone, microphoneDenied };

    static RecordingError coreAudio(std::string step, std::int32_t status) {
        return RecordingError(Case::coreAudio, std::move(step), status);
    }
    static RecordingError microphone(std::string step, std::int32_t status) {
        return RecordingError(Case::microphone, std::move(step), status);
    }
    static RecordingError format() { return RecordingError(Case::format); }
    static RecordingError noMicrophone() { return RecordingError(Case::noMicrophone); }
    static RecordingError microphoneDenied() { return RecordingError(Case::microphoneDenied); }

    Case kind() const { return case_; }
    // The failed step and its status, for `coreAudio` and `microphone`;
    // empty and 0 for the other cases.
    const std::string& step() const { return step_; }
    std::int32_t status() const { return status_; }

    // The message for the user, localized.
    std::string description() const;
    // The description as it read when the error was made.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    explicit RecordingError(Case kind, std::string step = {}, std::int32_t status = 0);

    Case case_;
    std::string step_;
    std::int32_t status_;
    std::string what_;
};

}  // namespace tovira
