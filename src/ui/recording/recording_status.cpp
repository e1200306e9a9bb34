/*
 * Draws the live recording panel from the call recorder's observable values, and nothing while no
 * recording runs or starts. The body watches those values, picks the panel's state from them and
 * hands the panel closures that lead back to the recorder and the pasteboard.
 */
#include "ui/recording/recording_status.h"

#include "ui/kit/kit.h"
#include "ui/recording/recording_panel.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

View RecordingStatus::body(ViewContext& context) const {
    const std::optional<Date>& startedAt = context.watch(recorder->startedAt());
    const bool starting = context.watch(recorder->isStarting());
    const std::vector<TrackLevels>& history = context.watch(recorder->history());
    const std::vector<RecordingProblem>& problems = context.watch(recorder->problems());
    const std::optional<std::string>& callApp = context.watch(recorder->callApp());
    // All the watches stand above this return, so an empty view still follows the recorder and can
    // turn into the panel once a recording starts.
    if (!startedAt && !starting) return {};

    CallRecorder* calls = recorder;
    Pasteboard* clipboard = pasteboard;
    RecordingPanel panel{
        .state = startedAt ? RecordingPanel::State::recording(*startedAt) : RecordingPanel::State::starting(),
        .history = history,
        .problems = problems,
        .microphoneName = microphoneName,
        .callApp = callApp,
        .modelsReady = modelsReady,
        .stop = [calls] { calls->stop(); },
        .mark = [calls] { return calls->addBookmark(); },
        .copy =
            [clipboard](CallNotice notice) {
                // Without a pasteboard the copy action does nothing.
                if (clipboard) copyCallNotice(*clipboard, notice);
            },
        .openOtherAppsSettings = openOtherAppsSettings,
    };
    return ScrollView(View(std::move(panel)), {.showsIndicators = true}).background(ColorView(Palette::paper));
}

}  // namespace tovira
