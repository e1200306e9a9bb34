/*
 * Builds two sample meetings for tests, one filled in down to its nested records and one fresh
 * from creation. Both end up with the same fixed identifier, so expectations can name it as a
 * constant. Identifiers are written as text and parsed by a small helper that the builders share.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "base/uuid.h"
#include "records/meeting.h"

namespace tovira::testing {

// Throws on malformed text, with that text as the message, so a mistyped literal stops the test at
// its source instead of passing on an empty identifier.
inline Uuid uuid(std::string_view text) {
    std::optional<Uuid> parsed = Uuid::parse(text);
    if (!parsed) throw std::invalid_argument(std::string(text));
    return *parsed;
}

// A meeting with every optional field present, at every level.
inline Meeting fullMeeting() {
    // Leaves the quote and the done flag empty, while the action below sets both, so the two
    // points cover either state of these fields.
    const SummaryPoint decision{
        .id = uuid("11111111-1111-4111-8111-111111111111"),
        .text = "Запуск у квітні",
        .sourceSegmentIDs = {1},
        .evidenceQuote = std::nullopt,
        .isDone = std::nullopt,
    };
    // The source numbers 1 and 2 are the ids of the two segments further down; keep them in step
    // when segments change.
    const SummaryPoint action{
        .id = uuid("22222222-2222-4222-8222-222222222222"),
        .text = "Надіслати план/бюджет",
        .sourceSegmentIDs = {1, 2},
        .evidenceQuote = "план",
        .isDone = true,
    };
    // Has an empty list of sources, the third length next to one and two.
    const SummaryPoint highlight{
        .id = uuid("33333333-3333-4333-8333-333333333333"),
        .text = "Запуск",
        .sourceSegmentIDs = {},
        .evidenceQuote = std::nullopt,
        .isDone = std::nullopt,
    };
    // Designated initialisers must follow the order in which the members are declared, so moving a
    // member in the type means moving it here. Some values depend on each other: override "2"
    // replaces the text of segment 2, and readableText already shows the replacement, while
    // override "10" matches no segment. As text, "10" also sorts before "2". The fractions, such
    // as .25 and .5, are exact in binary, so they can be compared for equality. The headroom of
    // 2147483648 is one more than a signed 32-bit integer can hold.
    return Meeting{
        .id = uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
        .title = "План / бюджет",
        .createdAt = Date{800000000.25},
        .duration = 3725.5,
        .language = "uk",
        .audioFileName = "audio.caf",
        .segments = {{.id = 1, .start = 0, .end = 4.5, .text = "Привіт", .speaker = "me"},
                     {.id = 2, .start = 4.5, .end = 9, .text = "Добрий день", .speaker = std::nullopt}},
        .segmentOverrides = {{"2", "Добрий день!"}, {"10", "x"}},
        .bookmarks = {{.id = uuid("6F0B5A8E-7C2D-4E1F-9A3B-5C4D3E2F1A0B"), .time = 12.5, .title = "Важливо"}},
        .summary =
            MeetingSummary{
                .overview = "Запуск",
                .decisions = {decision},
                .actions = {action},
                .questions = {},
                .textRevision = 1,
                .generatedAt = Date{800000100},
                .modelID = "gemma-4-e2b-4bit",
                .overviewPoints = std::vector{highlight},
                .omittedPointCount = 2,
                .gaps = std::vector{SummaryGap{.start = 300, .end = 600.5}},
                .meetingType = "Нарада",
                .editedAt = Date{800000200.5},
            },
        .readableText = "Привіт\n\nДобрий день!",
        .readableTextRevision = 1,
        .translation =
            MeetingTranslation{
                .sourceKind = "summary",
                .sourceLanguage = "uk",
                .targetLanguage = "en",
                .text = "Launch",
                .textRevision = 1,
                .sourceText = "Запуск",
                .generatedAt = Date{800000300},
            },
        .stage = ProcessingStage::failed,
        .errorMessage = "Збій",
        .textRevision = 1,
        .speechModelID = "parakeet-tdt-0.6b-v3",
        .summaryModelID = "gemma-4-e2b-4bit",
        .summaryAttempt =
            SummaryAttemptSnapshot{
                .appVersion = "1.0",
                .appBuildNumber = "42",
                .appBuildIdentifier = "abc123",
                .appBuiltAtUTC = "2026-03-01T10:00:00Z",
                .summaryModelID = "gemma-4-e2b-4bit",
                .speechModelID = "parakeet-tdt-0.6b-v3",
                .startedAt = Date{800000050},
                .textRevision = 1,
                .failureCode = "FORMAT",
            },
        .processingMetrics =
            ProcessingMetrics{
                .speech =
                    ProcessingPhaseMetric{
                        .engineID = "parakeet-tdt-0.6b-v3",
                        .startedAt = Date{800000010},
                        .textRevision = 0,
                        .elapsedSeconds = 12.25,
                        .outcome = ProcessingPhaseOutcome::succeeded,
                        .peakMemoryBytes = 1073741824,
                        .minHeadroomBytes = 2147483648,
                    },
                .summary =
                    ProcessingPhaseMetric{
                        .engineID = "gemma-4-e2b-4bit",
                        .startedAt = Date{800000050},
                        .textRevision = 1,
                        .elapsedSeconds = std::nullopt,
                        .outcome = ProcessingPhaseOutcome::failed,
                        .peakMemoryBytes = std::nullopt,
                        .minHeadroomBytes = std::nullopt,
                    },
            },
        .isSample = true,
        .uncleanStops = 1,
    };
}

// A meeting as it is created, with nothing optional.
inline Meeting bareMeeting() {
    Meeting meeting = Meeting::create("Зустріч", Date{0});
    // Replaces the identifier that create gave, so the result can be compared with fixed text and
    // shares its id with the full meeting.
    meeting.id = uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    return meeting;
}

}  // namespace tovira::testing
