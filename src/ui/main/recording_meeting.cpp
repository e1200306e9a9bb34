#include "ui/main/recording_meeting.h"

namespace tovira {

RecordingMeeting::RecordingMeeting(const CallRecorder& recorder)
    // Made while a start is under way, the id it names may be the previous
    // recording's: it is taken for that until it changes.
    : recorder_(recorder), beforeStart_(recorder.meetingID().get()) {
    starting_ = recorder.isStarting().observe([this](const bool& starting) {
        if (starting) beforeStart_ = recorder_.meetingID().get();
    });
}

std::optional<Uuid> RecordingMeeting::id() const {
    return of(recorder_.meetingID().get(), beforeStart_, recorder_.isRecording(), recorder_.isStarting().get());
}

std::optional<Uuid> RecordingMeeting::of(const std::optional<Uuid>& meetingID, const std::optional<Uuid>& beforeStart,
                                         bool isRecording, bool isStarting) {
    if (isRecording) return meetingID;
    if (isStarting && meetingID != beforeStart) return meetingID;
    return std::nullopt;
}

}  // namespace tovira
