/*
 * Checks the JSON form of a meeting record in both directions, byte for byte on the way out and by
 * equality on the way back. Tests start from the full or the bare sample meeting. Some encode it
 * directly, while others turn it into a Json tree, change a member in place, write the tree to
 * bytes and decode those. Failures must arrive as a JsonError, which in the table-driven tests
 * also names the path of the offending member. A last test holds the summary checkpoint to the
 * same treatment.
 */
#include "records/meeting_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "records/sample_meetings.h"

namespace tovira {
namespace {

using testing::bareMeeting;
using testing::fullMeeting;
using testing::uuid;

// The member `key` of a JSON object, for changing a written record in place.
Json& member(Json& object, std::string_view key) {
    // Returns a reference into the object, so assigning to the result edits the record itself. An
    // absent key throws instead of being added, so a case that names a wrong key fails rather than
    // passing without having spoiled anything.
    for (auto& [name, value] : object.asObject()) {
        if (name == key) return value;
    }
    throw std::invalid_argument(std::string(key));
}

// An index past the end throws through at(), for the same reason as an absent key in member().
Json& element(Json& array, std::size_t index) { return array.asArray().at(index); }

// Uses recordJsonOptions, so a changed tree reaches the decoder written with the options meant for
// records.
std::string write(const Json& json) { return writeJson(json, recordJsonOptions); }

// Pins the stored form, so a renamed key, a new field or a different number format shows up here.
// Real numbers without a fraction are written bare, as in "start":0, slashes are escaped as \/,
// and Ukrainian text stays as plain UTF-8. Optionals are left out one by one: the second segment
// has no speaker and the summary phase has no elapsedSeconds.
TEST(MeetingJson, EveryFieldPresentHasThisExactForm) {
    // The pieces are raw strings, so \n and \/ below are the two characters that stand in the
    // JSON, not a line break or a bare slash. Adjacent literals join into one line without spaces.
    const std::string expected =
        R"({"audioFileName":"audio.caf",)"
        R"("bookmarks":[{"id":"6F0B5A8E-7C2D-4E1F-9A3B-5C4D3E2F1A0B","time":12.5,"title":"Важливо"}],)"
        R"("createdAt":800000000.25,"duration":3725.5,"errorMessage":"Збій",)"
        R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isSample":true,"language":"uk",)"
        R"("processingMetrics":{)"
        R"("speech":{"elapsedSeconds":12.25,"engineID":"parakeet-tdt-0.6b-v3","minHeadroomBytes":2147483648,)"
        R"("outcome":"succeeded","peakMemoryBytes":1073741824,"startedAt":800000010,"textRevision":0},)"
        R"("summary":{"engineID":"gemma-4-e2b-4bit","outcome":"failed","startedAt":800000050,"textRevision":1}},)"
        R"("readableText":"Привіт\n\nДобрий день!","readableTextRevision":1,)"
        R"("segmentOverrides":{"10":"x","2":"Добрий день!"},)"
        R"("segments":[{"end":4.5,"id":1,"speaker":"me","start":0,"text":"Привіт"},)"
        R"({"end":9,"id":2,"start":4.5,"text":"Добрий день"}],)"
        R"("speechModelID":"parakeet-tdt-0.6b-v3","stage":"failed",)"
        R"("summary":{)"
        R"("actions":[{"evidenceQuote":"план","id":"22222222-2222-4222-8222-222222222222","isDone":true,)"
        R"("sourceSegmentIDs":[1,2],"text":"Надіслати план\/бюджет"}],)"
        R"("decisions":[{"id":"11111111-1111-4111-8111-111111111111","sourceSegmentIDs":[1],)"
        R"("text":"Запуск у квітні"}],)"
        R"("editedAt":800000200.5,"gaps":[{"end":600.5,"start":300}],"generatedAt":800000100,)"
        R"("meetingType":"Нарада","modelID":"gemma-4-e2b-4bit","omittedPointCount":2,"overview":"Запуск",)"
        R"("overviewPoints":[{"id":"33333333-3333-4333-8333-333333333333","sourceSegmentIDs":[],"text":"Запуск"}],)"
        R"("questions":[],"textRevision":1},)"
        R"("summaryAttempt":{"appBuildIdentifier":"abc123","appBuildNumber":"42",)"
        R"("appBuiltAtUTC":"2026-03-01T10:00:00Z","appVersion":"1.0","failureCode":"FORMAT",)"
        R"("speechModelID":"parakeet-tdt-0.6b-v3","startedAt":800000050,"summaryModelID":"gemma-4-e2b-4bit",)"
        R"("textRevision":1},)"
        R"("summaryModelID":"gemma-4-e2b-4bit","textRevision":1,"title":"План \/ бюджет",)"
        R"("translation":{"generatedAt":800000300,"sourceKind":"summary","sourceLanguage":"uk",)"
        R"("sourceText":"Запуск","targetLanguage":"en","text":"Launch","textRevision":1},)"
        R"("uncleanStops":1})";

    // Both checks are needed: the first fixes the bytes, and the second shows that no field is
    // lost or altered when they are read back.
    const Meeting meeting = fullMeeting();
    const std::string bytes = encodeMeeting(meeting);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(decodeMeeting(bytes), meeting);
}

// Empty and absent differ: empty lists and maps are written as [] and {}, zeros as 0, and just the
// unset optionals leave no key. The decoded meeting must equal the bare one, so a missing key
// reads as unset.
TEST(MeetingJson, AbsentOptionalsWriteNoKey) {
    const Meeting meeting = bareMeeting();
    const std::string bytes = encodeMeeting(meeting);
    EXPECT_EQ(bytes,
              R"({"bookmarks":[],"createdAt":0,"duration":0,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
              R"("language":"uk","segmentOverrides":{},"segments":[],"stage":"recording","textRevision":0,)"
              R"("title":"Зустріч"})");
    EXPECT_EQ(decodeMeeting(bytes), meeting);
}

TEST(MeetingJson, KeysAreInByteOrderAtEveryLevel) {
    Meeting meeting = bareMeeting();
    // Byte order, not collation: digits, then upper case, then lower case,
    // then letters beyond ASCII.
    meeting.segmentOverrides = {{"a", ""}, {"é", ""}, {"B", ""}, {"2", ""}, {"10", ""}};
    // Keys compare as text, not as numbers: "10" comes before "2" because '1' is less than '2'. In
    // UTF-8 "é" starts with the byte 0xC3, which puts it after "a", 0x61.
    EXPECT_NE(encodeMeeting(meeting).find(R"("segmentOverrides":{"10":"","2":"","B":"","a":"","é":""})"),
              std::string::npos);
}

TEST(MeetingJson, InstantsAreSecondsSince2001WithTheirFraction) {
    // The values strain number formatting: 0.30000000000000004 needs 17 significant digits, 5e-324
    // is the smallest positive double, 1e21 is beyond the 64-bit integers, and -12.5 lies before
    // the starting instant. The comparisons below are exact, so a single lost digit fails.
    for (double seconds : {0.0, 0.30000000000000004, -12.5, 800000000.123456789, 5e-324, 1e21}) {
        SCOPED_TRACE(seconds);
        Meeting meeting = bareMeeting();
        meeting.createdAt = Date{seconds};
        meeting.duration = seconds;
        const Meeting read = decodeMeeting(encodeMeeting(meeting));
        EXPECT_EQ(read.createdAt.secondsSince2001, seconds);
        EXPECT_EQ(read.duration, seconds);
    }
    // An instant written as an integer reads too.
    Json json = toJson(bareMeeting());
    // 86400 seconds is one day. The member holds an integer here, and the decoder has to accept it
    // where a real number is expected.
    member(json, "createdAt") = Json(std::int64_t{86400});
    EXPECT_EQ(decodeMeeting(write(json)).createdAt, Date{86400});
}

// JSON has no way to write NaN or infinity, so encoding has to throw rather than leave the value
// out or write something else in its place.
TEST(MeetingJson, ANonFiniteRealAnywhereFailsTheWholeRecord) {
    struct Case {
        const char* path;
        std::function<void(Meeting&)> spoil;
    };
    // Paths join members with dots and give array positions from zero in brackets, so segments[1]
    // is the second segment. The sample must keep at least two segments, a gap in its summary and
    // a speech metric, or these changes would reach for something that is not there.
    const std::vector<Case> cases = {
        {"duration", [](Meeting& m) { m.duration = std::numeric_limits<double>::quiet_NaN(); }},
        {"createdAt", [](Meeting& m) { m.createdAt = Date{std::numeric_limits<double>::infinity()}; }},
        {"segments[1].end", [](Meeting& m) { m.segments[1].end = -std::numeric_limits<double>::infinity(); }},
        {"summary.gaps[0].end", [](Meeting& m) { m.summary->gaps->at(0).end = std::nan(""); }},
        {"processingMetrics.speech.elapsedSeconds",
         [](Meeting& m) { m.processingMetrics->speech->elapsedSeconds = std::nan(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Meeting meeting = fullMeeting();
        c.spoil(meeting);
        // Reaching ADD_FAILURE means nothing was thrown. It records the failure without leaving
        // the loop, so the remaining cases still run.
        try {
            encodeMeeting(meeting);
            ADD_FAILURE() << "encoded";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.path(), c.path);
        }
    }
}

// One bad member must fail the whole record, even when the member is optional: isSample may be
// absent, but "yes" is still an error.
TEST(MeetingJson, ABadRecordFailsWholeNamingTheMember) {
    struct Case {
        const char* path;
        // Left empty where the wording is not pinned, and then the path alone is compared.
        const char* message;  // empty: any
        std::function<void(Json&)> spoil;
    };
    // An absent required member reports "missing", while one present as null reports "null". Stage
    // names are case-sensitive, so "Recording" is refused although "recording" is a stage, and a
    // UUID without its hyphens is refused too. In segmentOverrides.2 the 2 is a key of the map,
    // hence the dot and not brackets.
    const std::vector<Case> cases = {
        {"title", "missing", [](Json& m) { m.remove("title"); }},
        {"textRevision", "null", [](Json& m) { member(m, "textRevision") = nullptr; }},
        {"duration", "expected a number", [](Json& m) { member(m, "duration") = "long"; }},
        {"uncleanStops", "expected an integer", [](Json& m) { member(m, "uncleanStops") = 1.5; }},
        {"isSample", "expected a boolean", [](Json& m) { member(m, "isSample") = "yes"; }},
        {"segments", "expected an array", [](Json& m) { member(m, "segments") = Json::object(); }},
        {"stage", "", [](Json& m) { member(m, "stage") = "Recording"; }},
        {"stage", "", [](Json& m) { member(m, "stage") = "paused"; }},
        {"id", "", [](Json& m) { member(m, "id") = "E621E1F8C36C495A93FC0C247A3E6E5F"; }},
        {"bookmarks[0].id", "", [](Json& m) { member(element(member(m, "bookmarks"), 0), "id") = "{6F0B}"; }},
        {"segments[1].text", "missing", [](Json& m) { element(member(m, "segments"), 1).remove("text"); }},
        {"segmentOverrides.2", "expected a string", [](Json& m) { member(member(m, "segmentOverrides"), "2") = 2; }},
        {"summary.modelID", "missing", [](Json& m) { member(m, "summary").remove("modelID"); }},
        {"summary.actions[0].sourceSegmentIDs[1]", "expected an integer",
         [](Json& m) {
             // Replaces the second of the sample's source ids [1,2] with the string "2", since a
             // number in quotes must not pass for an integer.
             element(member(element(member(member(m, "summary"), "actions"), 0), "sourceSegmentIDs"), 1) = "2";
         }},
        {"translation.generatedAt", "null", [](Json& m) { member(member(m, "translation"), "generatedAt") = nullptr; }},
        {"processingMetrics.speech.outcome", "",
         [](Json& m) { member(member(member(m, "processingMetrics"), "speech"), "outcome") = "done"; }},
        {"summaryAttempt.appVersion", "expected a string",
         [](Json& m) { member(member(m, "summaryAttempt"), "appVersion") = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case spoils a fresh tree, so the changes do not add up and the reported path
        // belongs to this case alone.
        Json json = toJson(fullMeeting());
        c.spoil(json);
        try {
            // The spoiled tree goes through text and the parser again, as a record read from a
            // file would.
            decodeMeeting(write(json));
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.path(), c.path);
            if (*c.message) {
                EXPECT_EQ(error.message(), c.message);
            }
        }
    }
}

TEST(MeetingJson, ADocumentThatIsNoRecordFails) {
    // The first two are not complete JSON. "[]" and "null" are valid JSON but not objects, and the
    // last has text after its closing brace. All of them must raise the same exception type, so a
    // caller needs one handler for broken syntax and for a wrong shape.
    for (const char* bytes : {"", "{", "[]", "null", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"} x)"}) {
        SCOPED_TRACE(bytes);
        EXPECT_THROW(decodeMeeting(bytes), JsonError);
    }
}

// Lets a record with members this code does not know still open. Null is accepted for an optional
// at the top level and deep inside the summary, in contrast to the required members above, where
// it is an error.
TEST(MeetingJson, UnknownMembersAreIgnoredAndNullOptionalsAreAbsent) {
    Json json = toJson(fullMeeting());
    json.set("foo", "bar");
    member(element(member(member(json, "summary"), "actions"), 0), "isDone") = nullptr;
    member(json, "errorMessage") = nullptr;
    member(json, "summary").set("futureField", Json::array());

    Meeting expected = fullMeeting();
    expected.summary->actions[0].isDone.reset();
    expected.errorMessage.reset();
    const Meeting read = decodeMeeting(write(json));
    EXPECT_EQ(read, expected);
    // Unknown members are dropped, not carried along: encoding the decoded meeting gives no trace
    // of "foo" or "futureField".
    EXPECT_EQ(encodeMeeting(read), encodeMeeting(expected));
}

TEST(MeetingJson, AnUnmarkedStepWritesNoDoneMark) {
    Meeting meeting = fullMeeting();
    meeting.summary->actions[0].isDone.reset();
    // Searching the whole text works because the sample has a single isDone mark, the one reset
    // above. Unset must not turn into "isDone":false.
    EXPECT_EQ(encodeMeeting(meeting).find("isDone"), std::string::npos);
}

// Ids compare by value, not by spelling, and encoding brings them back to upper case, so both
// spellings end in the same bytes.
TEST(MeetingJson, ALowerCaseUuidReadsAndIsWrittenInUpperCase) {
    Json json = toJson(fullMeeting());
    member(json, "id") = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    member(element(member(json, "bookmarks"), 0), "id") = "6f0b5a8e-7c2d-4e1f-9a3b-5c4d3e2f1a0b";
    const Meeting read = decodeMeeting(write(json));
    EXPECT_EQ(read, fullMeeting());
    EXPECT_EQ(encodeMeeting(read), encodeMeeting(fullMeeting()));
}

TEST(MeetingJson, MemoryOnlyRecordsFollowTheSameRules) {
    const Meeting meeting = fullMeeting();
    // The zero count and the empty questions have to come back as they are, and the slash in the
    // note goes through escaping and back. The designated initialisers must stay in the order in
    // which the fields are declared.
    const SummaryCheckpoint checkpoint{
        .engineID = "gemma-4-e2b-4bit",
        .textRevision = 3,
        .chunkFingerprint = "uk:1-2-40",
        .chunkCount = 2,
        .nextChunk = 1,
        .draft = {.highlights = *meeting.summary->overviewPoints,
                  .decisions = meeting.summary->decisions,
                  .actions = meeting.summary->actions,
                  .questions = {}},
        .gaps = {{.start = 0, .end = 300}},
        .omittedPointCount = 0,
        .notes = std::vector<std::string>{"нотатки/1"},
    };
    // The parsed tree is kept in a variable so that it outlives the reader made from it.
    const Json json = parseJson(write(toJson(checkpoint)));
    EXPECT_EQ(summaryCheckpointFromJson(JsonReader(json)), checkpoint);

    // Absent notes leave no key and come back unset, which the equality below tells apart from an
    // empty list.
    SummaryCheckpoint withoutNotes = checkpoint;
    withoutNotes.notes.reset();
    const std::string bytes = write(toJson(withoutNotes));
    EXPECT_EQ(bytes.find("notes"), std::string::npos);
    const Json read = parseJson(bytes);
    EXPECT_EQ(summaryCheckpointFromJson(JsonReader(read)), withoutNotes);
}

}  // namespace
}  // namespace tovira
