#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// What the recording monitor warns about while a recording runs. Stored and
// logged by its raw value, the case's name.
enum class RecordingProblem {
    // A track could not be written for want of room on the disk: what is
    // heard now is lost, what was written before is kept.
    diskFull,
    // The microphone delivers no buffers.
    microphoneStopped,
    // The microphone delivers buffers, but none with sound.
    microphoneSilent,
    // Another process plays, but the other applications' capture hears nothing.
    othersNotHeard,
    // The other applications are not recorded: their permission was denied.
    othersNotAllowed,
};

std::string_view rawValue(RecordingProblem problem);
// Exactly the raw values of the cases; none for any other text.
std::optional<RecordingProblem> recordingProblem(std::string_view rawValue);

// The raw values joined by ", ", as the log writes a list of problems.
std::string rawValues(const std::vector<RecordingProblem>& problems);

}  // namespace tovira
