/*
 * Turns the recorder's state into the pill's content, and into an empty view while there is no
 * start time.
 */
#include "ui/recording/live_pill.h"

#include <algorithm>

#include "ui/kit/component.h"

namespace tovira {

std::vector<float> LivePill::levels(const std::vector<TrackLevels>& history) {
    // Taking no more than the history holds keeps the start iterator in range; a short history
    // gives fewer values, oldest first.
    const std::size_t taken = std::min(RecordingPillContent::barCount, history.size());
    std::vector<float> values;
    values.reserve(taken);
    for (auto entry = history.end() - static_cast<std::ptrdiff_t>(taken); entry != history.end(); ++entry) {
        // One bar stands for both tracks by the louder: 0.2 and 0.6 give 0.6.
        values.push_back(std::max(entry->me, entry->others));
    }
    return values;
}

kit::View LivePill::body(kit::ViewContext& context) const {
    const std::optional<Date>& startedAt = context.watch(recorder->startedAt());
    // Observed only to trigger a rebuild; the levels are read afresh below.
    context.keep(recorder->history().observe([rebuild = context.rebuild()](const auto&) { rebuild(); }));
    const std::vector<RecordingProblem>& problems = context.watch(recorder->problems());
    if (!startedAt) return {};

    // The stop callback captures the recorder pointer rather than this view, so the recorder must
    // outlive the callback.
    CallRecorder* stopping = recorder;
    return RecordingPillContent{
        .startedAt = *startedAt,
        .levels = levels(recorder->history().get()),
        .problem = problems.empty() ? std::nullopt : std::optional(problems.front()),
        .question = question,
        .stop = [stopping] { stopping->stop(); },
    };
}

}  // namespace tovira
