#pragma once

#include <string>

#include "calls/recording_problem.h"

namespace tovira {

// What every surface calls a recording problem: the short title of a status
// line, and the message of a card, a problem row or a tooltip.
std::string recordingProblemTitle(RecordingProblem problem);
std::string recordingProblemMessage(RecordingProblem problem);

}  // namespace tovira
