#pragma once

#include <filesystem>
#include <vector>

#include "base/cancel_token.h"
#include "models/model_package.h"
#include "records/transcript_segment.h"
#include "speech/speech_engine.h"

namespace tovira {

// Turns the two tracks of a recorded meeting into one conversation: each
// track transcribed by a speech engine of the call's own, the lines of "me"
// that only echo the other side coming back through the microphone
// dropped, every line labelled with its track, all in time order and
// numbered from 1.
//
// The caller holds a use lease on `package` for as long as a transcription
// runs, and calls from a background task: the work blocks until it is done.
struct CallTranscriber {
    ModelPackage package;
    // The folder of the package's model files.
    std::filesystem::path directory;

    // The conversation of the meeting in `meetingFolder`, with speakers "me"
    // and "others", times in seconds from the start of the recording. A
    // track that is missing, empty or silent contributes nothing. Any other
    // failure (a recognizer that cannot be loaded, a file that cannot be
    // read, CancellationError) is thrown and nothing is returned; the
    // "others" track is not touched after a failure of "me".
    std::vector<TranscriptSegment> transcribe(const std::filesystem::path& meetingFolder,
                                              const SpeechEngine::Layers& layers, const CancelToken& cancel) const;

    // The segments of one track file as the engine returns them; none for a
    // file that does not exist, has no audio or no speech. Each call loads a
    // recognizer of its own and cleans it up however the call ends.
    std::vector<TranscriptSegment> transcribeTrack(const std::filesystem::path& trackFile, SpeechEngine& engine,
                                                   const CancelToken& cancel) const;

    // The conversation of the two tracks' segments. A "me" line is an echo,
    // and dropped, when an "others" line overlaps it (with one second of
    // slack on either side) and shares at least half of the words of the
    // line with fewer words. The rest are ordered by start, "me" first on a
    // tie, each track in its own order, and numbered from 1.
    static std::vector<TranscriptSegment> merge(const std::vector<TranscriptSegment>& me,
                                                const std::vector<TranscriptSegment>& others);
};

}  // namespace tovira
