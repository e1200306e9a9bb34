#pragma once

#include <optional>

#include "base/signal.h"
#include "base/uuid.h"
#include "calls/call_recorder.h"

namespace tovira {

// The meeting the recording row stands for, which the sidebar leaves out of
// its days: the recorder's meeting while it records. While a start is under
// way the recorder still names the previous recording until the new meeting
// is saved (after the permission prompts and the previous stop), so the id
// counts only once it has changed since the start began; until then the
// previous meeting stays listed and nothing opens.
class RecordingMeeting {
public:
    explicit RecordingMeeting(const CallRecorder& recorder);
    RecordingMeeting(const RecordingMeeting&) = delete;
    RecordingMeeting& operator=(const RecordingMeeting&) = delete;

    // None while nothing records, or while a start has not saved its meeting.
    std::optional<Uuid> id() const;

    // The rule: `beforeStart` is the recorder's id when the start under way began.
    static std::optional<Uuid> of(const std::optional<Uuid>& meetingID, const std::optional<Uuid>& beforeStart,
                                  bool isRecording, bool isStarting);

private:
    const CallRecorder& recorder_;
    std::optional<Uuid> beforeStart_;
    Connection starting_;
};

}  // namespace tovira
