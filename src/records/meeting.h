#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/uuid.h"
#include "records/meeting_bookmark.h"
#include "records/meeting_summary.h"
#include "records/meeting_translation.h"
#include "records/processing_metrics.h"
#include "records/processing_stage.h"
#include "records/summary_attempt_snapshot.h"
#include "records/transcript_segment.h"

namespace tovira {

// The stored record of one recording, kept as "meeting.json" in its folder.
// Times inside it are seconds from the start of the recording.
struct Meeting {
    Uuid id{};  // also the name of the meeting's folder
    std::string title{};
    Date createdAt{};  // when the recording began
    double duration = 0;  // seconds; 0 until the recording stops
    // The language of the summary and the labels: "uk" or "en".
    std::string language = "uk";
    // The main audio file inside the meeting folder.
    std::optional<std::string> audioFileName{};
    std::vector<TranscriptSegment> segments{};
    // The user's edited texts of segments, keyed by the segment's id in
    // decimal digits ("12").
    std::map<std::string, std::string> segmentOverrides{};
    std::vector<MeetingBookmark> bookmarks{};
    std::optional<MeetingSummary> summary{};
    // A formatted version of the conversation, read by the export.
    std::optional<std::string> readableText{};
    std::optional<std::int64_t> readableTextRevision{};
    std::optional<MeetingTranslation> translation{};
    ProcessingStage stage = ProcessingStage::recording;
    // The user-facing text of the error that failed the meeting.
    std::optional<std::string> errorMessage{};
    // Raised whenever processing stores new segments.
    std::int64_t textRevision = 0;
    std::optional<std::string> speechModelID{};
    std::optional<std::string> summaryModelID{};
    std::optional<SummaryAttemptSnapshot> summaryAttempt{};
    std::optional<ProcessingMetrics> processingMetrics{};
    std::optional<bool> isSample{};
    // How many times processing was found cut off at load.
    std::optional<std::int64_t> uncleanStops{};

    // A meeting whose recording begins at `now`: a fresh random id, stage
    // recording, nothing recorded yet.
    static Meeting create(std::string title, Date now);

    // The segments with the user's edits applied: same length and order, the
    // text of an edited segment replaced exactly as the user left it (an empty
    // edit gives an empty line). Every reader of the conversation goes through
    // this.
    std::vector<TranscriptSegment> effectiveSegments() const;
    // The effective texts joined with a blank line.
    std::string transcriptText() const;

    friend bool operator==(const Meeting& a, const Meeting& b);
};

}  // namespace tovira
