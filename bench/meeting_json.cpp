// A four-hour meeting as a record: encoding it (every stage change saves it),
// decoding it (every meeting is read at launch) and comparing two copies
// (observers compare meetings to notice changes, text by canonical
// equivalence).
//
// What to compare with: bench_json's parse and write of a record of about
// 1 MB (a four-hour record is a few times that, and should cost about as
// many times more); the comparison's limit is one pass over both copies'
// text.

#include <benchmark/benchmark.h>

#include <string>

#include "records/meeting_json.h"

namespace tovira {
namespace {

Meeting longMeeting() {
    Meeting meeting = Meeting::create("Щотижнева нарада", Date{786297600.123456});
    meeting.duration = 14400;
    meeting.stage = ProcessingStage::ready;
    meeting.textRevision = 3;
    for (int id = 1; id <= 4000; ++id) {
        meeting.segments.push_back(TranscriptSegment{
            .id = id,
            .start = id * 3.6 + 0.123456,
            .end = id * 3.6 + 3.4,
            .text = "Сегмент " + std::to_string(id) +
                    ": домовилися перенести перевірку релізу/QA на четвер, Оксана надішле нотатки.",
            .speaker = id % 3 ? std::optional<std::string>(id % 2 ? "me" : "others") : std::nullopt,
        });
        if (id % 50 == 5) meeting.segmentOverrides[std::to_string(id)] = "Виправлений текст";
    }
    MeetingSummary summary{.overview = "Огляд наради", .textRevision = 3, .modelID = "gemma-4-e2b-4bit"};
    for (int id = 0; id < 20; ++id) {
        summary.actions.push_back(SummaryPoint{.id = Uuid::random(),
                                               .text = "Надіслати підсумок команді до п'ятниці",
                                               .sourceSegmentIDs = {id, id + 1, id + 2},
                                               .evidenceQuote = std::nullopt,
                                               .isDone = std::nullopt});
    }
    meeting.summary = summary;
    return meeting;
}

void encode(benchmark::State& state) {
    const Meeting meeting = longMeeting();
    for (auto _ : state) benchmark::DoNotOptimize(encodeMeeting(meeting));
}
BENCHMARK(encode)->Unit(benchmark::kMillisecond);

void decode(benchmark::State& state) {
    const std::string bytes = encodeMeeting(longMeeting());
    state.SetBytesProcessed(0);
    for (auto _ : state) benchmark::DoNotOptimize(decodeMeeting(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(decode)->Unit(benchmark::kMillisecond);

void compare(benchmark::State& state) {
    const Meeting a = longMeeting();
    const Meeting b = a;
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(compare)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovira
