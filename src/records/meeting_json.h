#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "records/meeting.h"
#include "records/summary_checkpoint.h"

namespace tovira {

// The written form of the records: compact, keys in ascending byte order at
// every level, "/" escaped, absent optionals left out, instants as seconds
// since 2001, UUIDs in upper case, enumerations by their stored name.
inline constexpr JsonWriteOptions recordJsonOptions{.pretty = false, .sortedKeys = true, .escapeSlashes = true};

// "meeting.json". Encoding throws JsonError, producing nothing, when a real
// anywhere in the record is not finite. Decoding is all or nothing: a missing
// or null required member, a value of the wrong type, a bad UUID or an
// unknown stage or outcome name throws JsonError whose path names the member
// ("summary.actions[2].text: missing"); unknown members are ignored.
std::string encodeMeeting(const Meeting& meeting);
Meeting decodeMeeting(std::string_view bytes);

// Each record as a JSON object and back, for records kept inside other files.
Json toJson(const Meeting& meeting);
Json toJson(const TranscriptSegment& segment);
Json toJson(const MeetingBookmark& bookmark);
Json toJson(const SummaryPoint& point);
Json toJson(const SummaryGap& gap);
Json toJson(const MeetingSummary& summary);
Json toJson(const SummaryDraft& draft);
Json toJson(const SummaryCheckpoint& checkpoint);
Json toJson(const MeetingTranslation& translation);
Json toJson(const SummaryAttemptSnapshot& snapshot);
Json toJson(const ProcessingPhaseMetric& metric);
Json toJson(const ProcessingMetrics& metrics);

Meeting meetingFromJson(const JsonReader& json);
TranscriptSegment transcriptSegmentFromJson(const JsonReader& json);
MeetingBookmark meetingBookmarkFromJson(const JsonReader& json);
SummaryPoint summaryPointFromJson(const JsonReader& json);
SummaryGap summaryGapFromJson(const JsonReader& json);
MeetingSummary meetingSummaryFromJson(const JsonReader& json);
SummaryDraft summaryDraftFromJson(const JsonReader& json);
SummaryCheckpoint summaryCheckpointFromJson(const JsonReader& json);
MeetingTranslation meetingTranslationFromJson(const JsonReader& json);
SummaryAttemptSnapshot summaryAttemptSnapshotFromJson(const JsonReader& json);
ProcessingPhaseMetric processingPhaseMetricFromJson(const JsonReader& json);
ProcessingMetrics processingMetricsFromJson(const JsonReader& json);

}  // namespace tovira
