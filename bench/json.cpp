// Parsing and writing a meeting record of about 1 MB: the store reads every
// meeting at launch and writes one on every edit.
//
// What to compare with: reading, simdjson's own parse of the same bytes
// into its document without our typed reading (the floor of what our reader
// can cost); writing, a copy of the same number of bytes (the floor of any
// writer). The store's launch over 1,000 meetings (bench_meeting_store_load)
// is what these add up to.

#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"

namespace tovira {
namespace {

Json segment(int id) {
    std::string text = "Сегмент " + std::to_string(id) +
                       ": we agreed to move the release/QA review to Thursday and to check the "
                       "numbers again — \"budget\" stays as it is, Оксана sends the notes.";
    Json value = Json::object()
                     .set("id", id)
                     .set("start", id * 4.25 + 0.123456)
                     .set("end", id * 4.25 + 3.987654)
                     .set("text", std::move(text));
    if (id % 3 != 0) value.set("speaker", id % 2 ? "me" : "others");
    return value;
}

Json point(int id) {
    return Json::object()
        .set("id", "6F1C2A9E-0B7D-4C1E-9A3B-2D5E8F7A" + std::to_string(1000 + id))
        .set("text", "Надіслати підсумок команді до п'ятниці")
        .set("sourceSegmentIDs", Json::Array{id, id + 1, id + 2});
}

Json meeting() {
    Json segments = Json::array();
    for (int id = 1; id <= 4000; ++id) segments.push(segment(id));
    Json overrides = Json::object();
    for (int id = 5; id <= 4000; id += 50) overrides.set(std::to_string(id), "Виправлений текст");
    Json actions = Json::array();
    for (int id = 0; id < 20; ++id) actions.push(point(id));
    return Json::object()
        .set("id", "6F1C2A9E-0B7D-4C1E-9A3B-2D5E8F7A6C41")
        .set("title", "Щотижнева нарада")
        .set("createdAt", 786297600.123456)
        .set("duration", 17003.5)
        .set("language", "uk")
        .set("segments", std::move(segments))
        .set("segmentOverrides", std::move(overrides))
        .set("bookmarks", Json::array())
        .set("summary", Json::object()
                            .set("overview", "Огляд наради")
                            .set("decisions", Json::array())
                            .set("actions", std::move(actions))
                            .set("questions", Json::array())
                            .set("textRevision", 3)
                            .set("generatedAt", 786300000.5)
                            .set("modelID", "gemma-4-e2b-4bit"))
        .set("stage", "ready")
        .set("textRevision", 3);
}

const JsonWriteOptions storeForm{.sortedKeys = true};

void BM_ParseMeeting(benchmark::State& state) {
    std::string text = writeJson(meeting(), storeForm);
    for (auto _ : state) benchmark::DoNotOptimize(parseJson(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseMeeting)->Unit(benchmark::kMillisecond);

// Parsing and then pulling every segment out through the reader, as the
// store's decoder does.
void BM_ParseAndReadSegments(benchmark::State& state) {
    std::string text = writeJson(meeting(), storeForm);
    for (auto _ : state) {
        Json document = parseJson(text);
        JsonReader reader(document);
        double total = 0;
        for (const JsonReader& each : reader.requiredObjectArray("segments")) {
            total += each.requiredDouble("end") - each.requiredDouble("start");
            benchmark::DoNotOptimize(each.requiredInt("id"));
            benchmark::DoNotOptimize(each.requiredString("text"));
            benchmark::DoNotOptimize(each.optionalString("speaker"));
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndReadSegments)->Unit(benchmark::kMillisecond);

void BM_WriteMeeting(benchmark::State& state, JsonWriteOptions options) {
    Json value = meeting();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = writeJson(value, options);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK_CAPTURE(BM_WriteMeeting, compactSorted, storeForm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteMeeting, compactInsertionOrder, JsonWriteOptions{})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteMeeting, prettySorted,
                  JsonWriteOptions{.pretty = true, .sortedKeys = true, .escapeSlashes = false})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
