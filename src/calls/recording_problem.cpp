/*
 * Turns recording problems into text names and back. One switch holds the names, and the parser
 * compares its input with what that switch returns, so a spelling changed there changes for
 * reading and writing alike. The list form joins the same names.
 */
#include "calls/recording_problem.h"

#include <array>

namespace tovira {
namespace {

// The parser finds only what is listed here: a case added to the enum and the switch but not to
// this array could be written, yet would read back as none.
constexpr std::array<RecordingProblem, 5> allProblems{RecordingProblem::diskFull,
                                                      RecordingProblem::microphoneStopped,
                                                      RecordingProblem::microphoneSilent,
                                                      RecordingProblem::othersNotHeard,
                                                      RecordingProblem::othersNotAllowed};

}  // namespace

std::string_view rawValue(RecordingProblem problem) {
    switch (problem) {
        case RecordingProblem::diskFull: return "diskFull";
        case RecordingProblem::microphoneStopped: return "microphoneStopped";
        case RecordingProblem::microphoneSilent: return "microphoneSilent";
        case RecordingProblem::othersNotHeard: return "othersNotHeard";
        case RecordingProblem::othersNotAllowed: return "othersNotAllowed";
    }
    return {};
}

std::optional<RecordingProblem> recordingProblem(std::string_view text) {
    for (const RecordingProblem problem : allProblems) {
        if (rawValue(problem) == text) return problem;
    }
    return std::nullopt;
}

std::string rawValues(const std::vector<RecordingProblem>& problems) {
    std::string joined;
    for (const RecordingProblem problem : problems) {
        if (!joined.empty()) joined += ", ";
        joined += rawValue(problem);
    }
    return joined;
}

}  // namespace tovira
