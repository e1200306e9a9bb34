/*
 * Makes finished meetings in memory and writes them to disk as JSON, one folder a meeting. The
 * writer asks for a meeting by index, names the folder after its identifier and encodes the same
 * object into it, so folder and content agree. Texts and times follow from the indices, while the
 * summary points get random identifiers.
 */
#pragma once

// A library of the shape the launch path is measured with: 1,000 finished
// meetings of 600 segments each, with summaries.

#include <filesystem>
#include <string>

#include "base/files.h"
#include "records/meeting.h"
#include "records/meeting_json.h"

namespace tovira {

constexpr int meetingCount = 1000;
constexpr int segmentCount = 600;

// Meetings lie 3600.25 seconds apart, so index 2 is created at 700007200.5 and creation times
// carry fractions of a second.
inline Meeting sampleMeeting(int index) {
    Meeting meeting = Meeting::create("Нарада " + std::to_string(index), Date{700000000.0 + index * 3600.25});
    meeting.duration = segmentCount * 3.6;
    meeting.stage = ProcessingStage::ready;
    meeting.textRevision = 1;
    meeting.speechModelID = "parakeet-tdt-0.6b-v3";
    for (int id = 1; id <= segmentCount; ++id) {
        // Neighbours do not overlap: id 1 ends at 7.0 and id 2 starts at 7.323456.
        meeting.segments.push_back(TranscriptSegment{
            .id = id,
            .start = id * 3.6 + 0.123456,
            .end = id * 3.6 + 3.4,
            .text = "Сегмент " + std::to_string(id) + ": домовилися перенести перевірку релізу/QA на четвер.",
            .speaker = id % 2 ? "me" : "others",
        });
    }
    MeetingSummary summary{.overview = "Огляд наради: реліз, тестування, наступні кроки.",
                           .textRevision = 1,
                           .generatedAt = meeting.createdAt.adding(600),
                           .modelID = "gemma-4-e2b-4bit"};
    for (int point = 0; point < 5; ++point) {
        // One item goes into all three lists, so its identifier is unique within a list but not
        // across them. Segment ids start at 1, hence the offsets: point 0 cites 1 and 2, point 4
        // cites 5 and 6.
        const SummaryPoint item{.id = Uuid::random(),
                                .text = "Надіслати підсумок команді до п'ятниці",
                                .sourceSegmentIDs = {point + 1, point + 2},
                                .evidenceQuote = "надішлю підсумок",
                                .isDone = std::nullopt};
        summary.decisions.push_back(item);
        summary.actions.push_back(item);
        summary.questions.push_back(item);
    }
    meeting.summary = summary;
    return meeting;
}

// Writes the meeting folders into `meetings`, one a meeting.
inline void writeSampleLibrary(const std::filesystem::path& meetings) {
    for (int index = 0; index < meetingCount; ++index) {
        // Made and written one at a time, so only one meeting is held in memory.
        const Meeting meeting = sampleMeeting(index);
        Files::createFolder(meetings / meeting.id.text());
        Files::writeAtomically(meetings / meeting.id.text() / "meeting.json", encodeMeeting(meeting));
    }
}

}  // namespace tovira
