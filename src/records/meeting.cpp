/*
 * Builds new meetings, lays the user's edits over the transcript and compares meetings field by
 * field. The recorded `segments` are never changed here: edits stay in `segmentOverrides` and are
 * applied to a copy on each request.
 */
#include "records/meeting.h"

#include <utility>

#include "records/text_equality.h"

namespace tovira {

Meeting Meeting::create(std::string title, Date now) {
    Meeting meeting;
    meeting.id = Uuid::random();
    meeting.title = std::move(title);
    meeting.createdAt = now;
    return meeting;
}

std::vector<TranscriptSegment> Meeting::effectiveSegments() const {
    std::vector<TranscriptSegment> effective = segments;
    if (segmentOverrides.empty()) return effective;
    for (TranscriptSegment& segment : effective) {
        // Edits are keyed by the segment's id in decimal, so segment 12 is looked up as "12". Only
        // the text is replaced, and an edit whose id matches no segment has no effect.
        auto edit = segmentOverrides.find(std::to_string(segment.id));
        if (edit != segmentOverrides.end()) segment.text = edit->second;
    }
    return effective;
}

std::string Meeting::transcriptText() const {
    std::string text;
    bool first = true;
    for (const TranscriptSegment& segment : effectiveSegments()) {
        // Depends on the flag and not on `text` being empty, so an empty first segment still gets
        // its separator.
        if (!first) text += "\n\n";
        text += segment.text;
        first = false;
    }
    return text;
}

// A field added to Meeting must be added here too, or meetings that differ only in it compare
// equal.
bool operator==(const Meeting& a, const Meeting& b) {
    return a.id == b.id && sameText(a.title, b.title) && a.createdAt == b.createdAt && a.duration == b.duration &&
           sameText(a.language, b.language) && sameOptionalText(a.audioFileName, b.audioFileName) &&
           a.segments == b.segments && sameTextMap(a.segmentOverrides, b.segmentOverrides) &&
           a.bookmarks == b.bookmarks && a.summary == b.summary &&
           sameOptionalText(a.readableText, b.readableText) && a.readableTextRevision == b.readableTextRevision &&
           a.translation == b.translation && a.stage == b.stage &&
           sameOptionalText(a.errorMessage, b.errorMessage) && a.textRevision == b.textRevision &&
           sameOptionalText(a.speechModelID, b.speechModelID) &&
           sameOptionalText(a.summaryModelID, b.summaryModelID) && a.summaryAttempt == b.summaryAttempt &&
           a.processingMetrics == b.processingMetrics && a.isSample == b.isSample &&
           a.uncleanStops == b.uncleanStops;
}

}  // namespace tovira
