/*
 * Turns a meeting and the records inside it into JSON and back. Each record type has a toJson and
 * a matching reader, and a larger record is put together from those of its parts, up to Meeting
 * itself. encodeMeeting and decodeMeeting add the step between the JSON tree and its bytes. The
 * two halves are tied only by their key strings, so a key changed in one must be changed in the
 * other. A required member that is missing or unreadable fails the whole record, not just its own
 * part.
 */
#include "records/meeting_json.h"

#include <utility>

namespace tovira {
namespace {

// A date is stored as its bare number of seconds, the same number requiredInstant and
// optionalInstant put back into a Date, so nothing is converted on the way.
Json instant(Date date) { return Json(date.secondsSince2001); }

// The element type picks the toJson overload, so a record type needs only its own toJson to be
// usable here. An empty vector gives an empty array, not a missing one.
template <class Record>
Json list(const std::vector<Record>& records) {
    Json::Array elements;
    elements.reserve(records.size());
    for (const Record& record : records) elements.push_back(toJson(record));
    return Json(std::move(elements));
}

// Plain texts become JSON values directly, without a toJson of their own, which is why list is not
// used for them.
Json textList(const std::vector<std::string>& texts) {
    Json::Array elements(texts.begin(), texts.end());
    return Json(std::move(elements));
}

// For optional records, which must go through toJson first; simple values use the Json member of
// the same name. An empty optional leaves the key out instead of writing a null.
template <class Record>
void setIfPresent(Json& object, std::string key, const std::optional<Record>& record) {
    if (record) object.set(std::move(key), toJson(*record));
}

// Keeps "no list" and "an empty list" apart: the first writes no key, the second an empty array.
// The export depends on this for overviewPoints, where only a missing list lets the overview text
// take its place.
template <class Record>
void setListIfPresent(Json& object, std::string key, const std::optional<std::vector<Record>>& records) {
    if (records) object.set(std::move(key), list(*records));
}

Date requiredInstant(const JsonReader& json, std::string_view key) { return Date{json.requiredDouble(key)}; }

std::optional<Date> optionalInstant(const JsonReader& json, std::string_view key) {
    std::optional<double> seconds = json.optionalDouble(key);
    // Tests whether the number is there, not its value, so a stored 0 is still a date.
    if (!seconds) return std::nullopt;
    return Date{*seconds};
}

Uuid requiredUuid(const JsonReader& json, std::string_view key) {
    std::optional<Uuid> uuid = Uuid::parse(json.requiredString(key));
    // fail must not return, because the next line reads the optional without a check. The readers
    // of stages and outcomes below rely on the same.
    if (!uuid) json.fail(key, "not a UUID");
    return *uuid;
}

// A name that processingStageNamed does not know is an error and not replaced by a default stage,
// so a record never loads with a stage it did not hold.
ProcessingStage requiredStage(const JsonReader& json, std::string_view key) {
    std::optional<ProcessingStage> stage = processingStageNamed(json.requiredString(key));
    if (!stage) json.fail(key, "not a known stage");
    return *stage;
}

ProcessingPhaseOutcome requiredOutcome(const JsonReader& json, std::string_view key) {
    std::optional<ProcessingPhaseOutcome> outcome = processingPhaseOutcomeNamed(json.requiredString(key));
    if (!outcome) json.fail(key, "not a known outcome");
    return *outcome;
}

// `read` is one of the record readers below, and its return type gives the element type. Inside
// decltype the call is not carried out, so the outer object is never read as if it were an
// element.
template <class Read>
auto requiredList(const JsonReader& json, std::string_view key, Read read) {
    const std::vector<JsonReader> elements = json.requiredObjectArray(key);
    // Reserved whole: growing it step by step wrote a long conversation
    // twice over into memory touched for the first time, which at launch,
    // for every meeting, cost more than the decoding.
    std::vector<decltype(read(json))> records;
    records.reserve(elements.size());
    // Order is kept and no element is skipped: one that cannot be read throws, and the list read
    // so far is dropped with it.
    for (const JsonReader& element : elements) records.push_back(read(element));
    return records;
}

// Only the absence of the list is forgiven. Once the key is there, its elements are held to the
// same rules as in requiredList.
template <class Read>
auto optionalList(const JsonReader& json, std::string_view key, Read read)
    -> std::optional<std::vector<decltype(read(json))>> {
    if (!json.optional(key)) return std::nullopt;
    return requiredList(json, key, read);
}

// The record is optional only as a whole: when the object is there, `read` still insists on the
// required members inside it.
template <class Read>
auto optionalRecord(const JsonReader& json, std::string_view key, Read read)
    -> std::optional<decltype(read(json))> {
    std::optional<JsonReader> nested = json.optionalObject(key);
    if (!nested) return std::nullopt;
    return read(*nested);
}

}  // namespace

// Writing. Members go in declaration order; the writer sorts them.

Json toJson(const TranscriptSegment& segment) {
    Json json = Json::object();
    // This is the text as processing stored it. The user's edits are not merged in but written
    // separately, under the meeting's segmentOverrides.
    json.set("id", segment.id).set("start", segment.start).set("end", segment.end).set("text", segment.text);
    json.setIfPresent("speaker", segment.speaker);
    return json;
}

Json toJson(const MeetingBookmark& bookmark) {
    Json json = Json::object();
    // The id is written as text, which requiredUuid parses back.
    json.set("id", bookmark.id.text()).set("time", bookmark.time).set("title", bookmark.title);
    return json;
}

Json toJson(const SummaryPoint& point) {
    // Each id becomes a JSON number. A point without sources still writes an empty array, since
    // the reader requires the key.
    Json::Array sources(point.sourceSegmentIDs.begin(), point.sourceSegmentIDs.end());
    Json json = Json::object();
    json.set("id", point.id.text()).set("text", point.text).set("sourceSegmentIDs", Json(std::move(sources)));
    // isDone has three states, and leaving out an unset one keeps it distinct from a stored false.
    json.setIfPresent("evidenceQuote", point.evidenceQuote).setIfPresent("isDone", point.isDone);
    return json;
}

Json toJson(const SummaryGap& gap) {
    Json json = Json::object();
    json.set("start", gap.start).set("end", gap.end);
    return json;
}

Json toJson(const MeetingSummary& summary) {
    Json json = Json::object();
    // The three point lists are written even when empty, because the reader requires them; the
    // optional members follow below.
    json.set("overview", summary.overview)
        .set("decisions", list(summary.decisions))
        .set("actions", list(summary.actions))
        .set("questions", list(summary.questions))
        .set("textRevision", summary.textRevision)
        .set("generatedAt", instant(summary.generatedAt))
        .set("modelID", summary.modelID);
    setListIfPresent(json, "overviewPoints", summary.overviewPoints);
    json.setIfPresent("omittedPointCount", summary.omittedPointCount);
    setListIfPresent(json, "gaps", summary.gaps);
    json.setIfPresent("meetingType", summary.meetingType);
    // instant takes a Date and not an optional, so the presence has to be checked here.
    if (summary.editedAt) json.set("editedAt", instant(*summary.editedAt));
    return json;
}

Json toJson(const SummaryDraft& draft) {
    Json json = Json::object();
    // A draft has no optional parts: one with nothing gathered yet is written as four empty
    // arrays.
    json.set("highlights", list(draft.highlights))
        .set("decisions", list(draft.decisions))
        .set("actions", list(draft.actions))
        .set("questions", list(draft.questions));
    return json;
}

// Meeting has no member of this type, so a checkpoint is never part of what encodeMeeting writes.
Json toJson(const SummaryCheckpoint& checkpoint) {
    Json json = Json::object();
    json.set("engineID", checkpoint.engineID)
        .set("textRevision", checkpoint.textRevision)
        .set("chunkFingerprint", checkpoint.chunkFingerprint)
        .set("chunkCount", checkpoint.chunkCount)
        .set("nextChunk", checkpoint.nextChunk)
        .set("draft", toJson(checkpoint.draft))
        .set("gaps", list(checkpoint.gaps))
        .set("omittedPointCount", checkpoint.omittedPointCount);
    // As with the optional lists of records, missing notes leave the key out while empty notes
    // write an empty array.
    if (checkpoint.notes) json.set("notes", textList(*checkpoint.notes));
    return json;
}

Json toJson(const MeetingTranslation& translation) {
    Json json = Json::object();
    // sourceText may be missing. Such a translation still loads, but translationIsStale then
    // reports it as stale.
    json.set("sourceKind", translation.sourceKind)
        .set("sourceLanguage", translation.sourceLanguage)
        .set("targetLanguage", translation.targetLanguage)
        .set("text", translation.text)
        .set("textRevision", translation.textRevision)
        .setIfPresent("sourceText", translation.sourceText)
        .set("generatedAt", instant(translation.generatedAt));
    return json;
}

Json toJson(const SummaryAttemptSnapshot& snapshot) {
    Json json = Json::object();
    // appBuiltAtUTC is already a text and is written as it stands, unlike startedAt, which goes
    // out as a number of seconds.
    json.set("appVersion", snapshot.appVersion)
        .set("appBuildNumber", snapshot.appBuildNumber)
        .set("appBuildIdentifier", snapshot.appBuildIdentifier)
        .set("appBuiltAtUTC", snapshot.appBuiltAtUTC)
        .set("summaryModelID", snapshot.summaryModelID)
        .setIfPresent("speechModelID", snapshot.speechModelID)
        .set("startedAt", instant(snapshot.startedAt))
        .set("textRevision", snapshot.textRevision)
        .setIfPresent("failureCode", snapshot.failureCode);
    return json;
}

Json toJson(const ProcessingPhaseMetric& metric) {
    Json json = Json::object();
    // The outcome is stored by its name and read back by name, so the numeric values of the
    // enumerators do not matter to stored records.
    json.set("engineID", metric.engineID)
        .set("startedAt", instant(metric.startedAt))
        .set("textRevision", metric.textRevision)
        .setIfPresent("elapsedSeconds", metric.elapsedSeconds)
        .set("outcome", storedName(metric.outcome))
        .setIfPresent("peakMemoryBytes", metric.peakMemoryBytes)
        .setIfPresent("minHeadroomBytes", metric.minHeadroomBytes);
    return json;
}

// The two phases are independent. With neither measured this gives an empty object, which reads
// back as metrics without phases and not as missing metrics.
Json toJson(const ProcessingMetrics& metrics) {
    Json json = Json::object();
    setIfPresent(json, "speech", metrics.speech);
    setIfPresent(json, "summary", metrics.summary);
    return json;
}

Json toJson(const Meeting& meeting) {
    // The map becomes an object with the segment ids as keys, so an edit of segment 12 is stored
    // under "12". Without edits the object is empty but still written, as the reader requires it.
    Json overrides = Json::object();
    for (const auto& [key, text] : meeting.segmentOverrides) overrides.set(key, text);

    Json json = Json::object();
    json.set("id", meeting.id.text())
        .set("title", meeting.title)
        .set("createdAt", instant(meeting.createdAt))
        .set("duration", meeting.duration)
        .set("language", meeting.language)
        .setIfPresent("audioFileName", meeting.audioFileName)
        .set("segments", list(meeting.segments))
        .set("segmentOverrides", std::move(overrides))
        .set("bookmarks", list(meeting.bookmarks));
    // The chain of set calls stops at each nested record, because the helper for those is a free
    // function that takes the object.
    setIfPresent(json, "summary", meeting.summary);
    json.setIfPresent("readableText", meeting.readableText)
        .setIfPresent("readableTextRevision", meeting.readableTextRevision);
    setIfPresent(json, "translation", meeting.translation);
    json.set("stage", storedName(meeting.stage))
        .setIfPresent("errorMessage", meeting.errorMessage)
        .set("textRevision", meeting.textRevision)
        .setIfPresent("speechModelID", meeting.speechModelID)
        .setIfPresent("summaryModelID", meeting.summaryModelID);
    setIfPresent(json, "summaryAttempt", meeting.summaryAttempt);
    setIfPresent(json, "processingMetrics", meeting.processingMetrics);
    json.setIfPresent("isSample", meeting.isSample).setIfPresent("uncleanStops", meeting.uncleanStops);
    return json;
}

// Builds the whole tree in memory before writing any text, and leaves putting the bytes on disk to
// the caller.
std::string encodeMeeting(const Meeting& meeting) { return writeJson(toJson(meeting), recordJsonOptions); }

// Reading.

TranscriptSegment transcriptSegmentFromJson(const JsonReader& json) {
    return TranscriptSegment{
        .id = json.requiredInt("id"),
        .start = json.requiredDouble("start"),
        .end = json.requiredDouble("end"),
        .text = json.requiredString("text"),
        .speaker = json.optionalString("speaker"),
    };
}

// One bookmark with an id that is not a UUID fails the whole meeting, as requiredList does not
// pass over bad elements.
MeetingBookmark meetingBookmarkFromJson(const JsonReader& json) {
    return MeetingBookmark{
        .id = requiredUuid(json, "id"),
        .time = json.requiredDouble("time"),
        .title = json.requiredString("title"),
    };
}

// The source ids are not checked against the meeting's segments, which this reader does not see;
// the export passes over ids that name none.
SummaryPoint summaryPointFromJson(const JsonReader& json) {
    return SummaryPoint{
        .id = requiredUuid(json, "id"),
        .text = json.requiredString("text"),
        .sourceSegmentIDs = json.requiredIntArray("sourceSegmentIDs"),
        .evidenceQuote = json.optionalString("evidenceQuote"),
        .isDone = json.optionalBool("isDone"),
    };
}

// Serves both places that hold gaps: they are optional in a summary and required in a checkpoint.
SummaryGap summaryGapFromJson(const JsonReader& json) {
    return SummaryGap{.start = json.requiredDouble("start"), .end = json.requiredDouble("end")};
}

// overviewPoints, omittedPointCount, gaps, meetingType and editedAt may be missing. The overview
// must be there but may be empty.
MeetingSummary meetingSummaryFromJson(const JsonReader& json) {
    return MeetingSummary{
        .overview = json.requiredString("overview"),
        .decisions = requiredList(json, "decisions", summaryPointFromJson),
        .actions = requiredList(json, "actions", summaryPointFromJson),
        .questions = requiredList(json, "questions", summaryPointFromJson),
        .textRevision = json.requiredInt("textRevision"),
        .generatedAt = requiredInstant(json, "generatedAt"),
        .modelID = json.requiredString("modelID"),
        .overviewPoints = optionalList(json, "overviewPoints", summaryPointFromJson),
        .omittedPointCount = json.optionalInt("omittedPointCount"),
        .gaps = optionalList(json, "gaps", summaryGapFromJson),
        .meetingType = json.optionalString("meetingType"),
        .editedAt = optionalInstant(json, "editedAt"),
    };
}

SummaryDraft summaryDraftFromJson(const JsonReader& json) {
    return SummaryDraft{
        .highlights = requiredList(json, "highlights", summaryPointFromJson),
        .decisions = requiredList(json, "decisions", summaryPointFromJson),
        .actions = requiredList(json, "actions", summaryPointFromJson),
        .questions = requiredList(json, "questions", summaryPointFromJson),
    };
}

// The draft must be present as an object even when nothing was gathered; only notes may be left
// out.
SummaryCheckpoint summaryCheckpointFromJson(const JsonReader& json) {
    return SummaryCheckpoint{
        .engineID = json.requiredString("engineID"),
        .textRevision = json.requiredInt("textRevision"),
        .chunkFingerprint = json.requiredString("chunkFingerprint"),
        .chunkCount = json.requiredInt("chunkCount"),
        .nextChunk = json.requiredInt("nextChunk"),
        .draft = summaryDraftFromJson(json.requiredObject("draft")),
        .gaps = requiredList(json, "gaps", summaryGapFromJson),
        .omittedPointCount = json.requiredInt("omittedPointCount"),
        .notes = json.optionalStringArray("notes"),
    };
}

// sourceKind is accepted here as whatever text it is. Kinds other than "text" and "summary" come
// to light in translationSourceText, which throws for them.
MeetingTranslation meetingTranslationFromJson(const JsonReader& json) {
    return MeetingTranslation{
        .sourceKind = json.requiredString("sourceKind"),
        .sourceLanguage = json.requiredString("sourceLanguage"),
        .targetLanguage = json.requiredString("targetLanguage"),
        .text = json.requiredString("text"),
        .textRevision = json.requiredInt("textRevision"),
        .sourceText = json.optionalString("sourceText"),
        .generatedAt = requiredInstant(json, "generatedAt"),
    };
}

// Only speechModelID and failureCode may be missing; without the latter the snapshot simply
// carries no failure code.
SummaryAttemptSnapshot summaryAttemptSnapshotFromJson(const JsonReader& json) {
    return SummaryAttemptSnapshot{
        .appVersion = json.requiredString("appVersion"),
        .appBuildNumber = json.requiredString("appBuildNumber"),
        .appBuildIdentifier = json.requiredString("appBuildIdentifier"),
        .appBuiltAtUTC = json.requiredString("appBuiltAtUTC"),
        .summaryModelID = json.requiredString("summaryModelID"),
        .speechModelID = json.optionalString("speechModelID"),
        .startedAt = requiredInstant(json, "startedAt"),
        .textRevision = json.requiredInt("textRevision"),
        .failureCode = json.optionalString("failureCode"),
    };
}

// A missing measurement stays an empty optional and does not become 0, so a phase that was not
// measured can be told from one that took no time.
ProcessingPhaseMetric processingPhaseMetricFromJson(const JsonReader& json) {
    return ProcessingPhaseMetric{
        .engineID = json.requiredString("engineID"),
        .startedAt = requiredInstant(json, "startedAt"),
        .textRevision = json.requiredInt("textRevision"),
        .elapsedSeconds = json.optionalDouble("elapsedSeconds"),
        .outcome = requiredOutcome(json, "outcome"),
        .peakMemoryBytes = json.optionalInt("peakMemoryBytes"),
        .minHeadroomBytes = json.optionalInt("minHeadroomBytes"),
    };
}

ProcessingMetrics processingMetricsFromJson(const JsonReader& json) {
    return ProcessingMetrics{
        .speech = optionalRecord(json, "speech", processingPhaseMetricFromJson),
        .summary = optionalRecord(json, "summary", processingPhaseMetricFromJson),
    };
}

// Works on a parsed document, so the folder reading, which parses padded bytes in its own way,
// shares it with decodeMeeting. Whether the id fits the folder's name is not checked here; the
// folder reading does that afterwards.
Meeting meetingFromJson(const JsonReader& json) {
    // Members are read in declaration order, so the first fault of a record
    // is the one reported.
    return Meeting{
        .id = requiredUuid(json, "id"),
        .title = json.requiredString("title"),
        .createdAt = requiredInstant(json, "createdAt"),
        .duration = json.requiredDouble("duration"),
        .language = json.requiredString("language"),
        .audioFileName = json.optionalString("audioFileName"),
        .segments = requiredList(json, "segments", transcriptSegmentFromJson),
        .segmentOverrides = json.requiredStringMap("segmentOverrides"),
        .bookmarks = requiredList(json, "bookmarks", meetingBookmarkFromJson),
        .summary = optionalRecord(json, "summary", meetingSummaryFromJson),
        .readableText = json.optionalString("readableText"),
        .readableTextRevision = json.optionalInt("readableTextRevision"),
        .translation = optionalRecord(json, "translation", meetingTranslationFromJson),
        .stage = requiredStage(json, "stage"),
        .errorMessage = json.optionalString("errorMessage"),
        .textRevision = json.requiredInt("textRevision"),
        .speechModelID = json.optionalString("speechModelID"),
        .summaryModelID = json.optionalString("summaryModelID"),
        .summaryAttempt = optionalRecord(json, "summaryAttempt", summaryAttemptSnapshotFromJson),
        .processingMetrics = optionalRecord(json, "processingMetrics", processingMetricsFromJson),
        .isSample = json.optionalBool("isSample"),
        .uncleanStops = json.optionalInt("uncleanStops"),
    };
}

// The inverse of encodeMeeting. The meeting returned holds its own strings and lists, so the bytes
// need not outlive the call.
Meeting decodeMeeting(std::string_view bytes) {
    const Json document = parseJson(bytes);
    return meetingFromJson(JsonReader(document));
}

}  // namespace tovira
