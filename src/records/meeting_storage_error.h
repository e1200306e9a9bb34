#pragma once

#include <exception>
#include <string>
#include <utility>

namespace tovira {

// The errors of the meeting store: its saves and removals, and the repair of
// meeting folders at load. The description is the Ukrainian text the user
// reads, and what a failed meeting keeps as its error message.
class MeetingStorageError : public std::exception {
public:
    enum class Case {
        unavailable,  // a file operation failed; carries the failure's description
        meetingNotFound,
        invalidAudio,       // empty, unreadable, or of no usable duration or format
        unsafeFileName,     // a file name that could leave the meeting folder, or a record in a foreign folder
        insufficientSpace,  // too little room to join recording parts
        recordingInProgress,
        processingInProgress,
    };

    static MeetingStorageError unavailable(std::string reason) {
        return MeetingStorageError(Case::unavailable, std::move(reason));
    }
    static MeetingStorageError meetingNotFound() { return MeetingStorageError(Case::meetingNotFound); }
    static MeetingStorageError invalidAudio() { return MeetingStorageError(Case::invalidAudio); }
    static MeetingStorageError unsafeFileName() { return MeetingStorageError(Case::unsafeFileName); }
    static MeetingStorageError insufficientSpace() { return MeetingStorageError(Case::insufficientSpace); }
    static MeetingStorageError recordingInProgress() { return MeetingStorageError(Case::recordingInProgress); }
    static MeetingStorageError processingInProgress() { return MeetingStorageError(Case::processingInProgress); }

    Case kind() const { return case_; }
    // The reason of `unavailable`; empty for every other case.
    const std::string& reason() const { return reason_; }

    // The message for the user, localized.
    std::string description() const;
    // The description as it read when the error was made.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    explicit MeetingStorageError(Case kind, std::string reason = {});

    Case case_;
    std::string reason_;
    std::string what_;
};

// The user-facing description of a failure the store meets: its own errors,
// those of files, of the record's JSON form and of audio files, and the
// message of anything else.
std::string storageFailureDescription(const std::exception& failure);

}  // namespace tovira
