/*
 * Checks which Dictation entries count as equal and how a day of them travels through
 * journalEncoder and journalDecoder. The equality checks start from one sample entry and change a
 * field at a time, so a failure points to that field. The decoding checks pair a full round trip
 * with texts that must throw.
 */
#include "dictation/dictation.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/calendar.h"

namespace tovira {
namespace {

Dictation sample() {
    return Dictation{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), *Iso8601::parse("2026-12-14T17:11:21Z"),
                     "Кафе", "Нотатки", "org.example.notes", 3.25};
}

TEST(DictationTest, EqualEntriesHashAlikeWhateverTheirTextsNormalization) {
    Dictation composed = sample();
    // é as the single code point U+00E9; below it is e followed by U+0301. The bytes differ but
    // the character is the same, so equality must hold, and equal entries must hash alike or a
    // hash container could keep both.
    composed.text = "Caf\xC3\xA9";
    Dictation decomposed = sample();
    decomposed.text = "Cafe\xCC\x81";
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<Dictation>{}(composed), std::hash<Dictation>{}(decomposed));

    Dictation withoutApp = sample();
    withoutApp.appName.reset();
    Dictation longer = sample();
    longer.duration = 3.5;
    Dictation later = sample();
    later.date = later.date.adding(1);
    for (const Dictation& other : {withoutApp, longer, later}) EXPECT_NE(other, sample());
}

TEST(DictationTest, DecodesAWholeDayOrNothing) {
    // Two identical entries go in and both must come back: the decoder does not merge duplicates.
    const std::string day = journalEncoder.encode(std::vector<Dictation>{sample(), sample()});
    EXPECT_EQ(journalDecoder.decode(day), (std::vector<Dictation>{sample(), sample()}));

    // One defect each: an object where an array belongs, a short id, an offset in place of Z, a
    // null text, a duration in quotes, a numeric appName.
    const char* broken[] = {
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":"2026-12-14T17:11:21Z","text":"a","duration":1})",
        R"([{"id":"E621E1F8","date":"2026-12-14T17:11:21Z","text":"a","duration":1}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":"2026-12-14T17:11:21+00:00","text":"a","duration":1}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":"2026-12-14T17:11:21Z","text":null,"duration":1}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":"2026-12-14T17:11:21Z","text":"a","duration":"1"}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":"2026-12-14T17:11:21Z","text":"a","duration":1,"appName":7}])",
    };
    for (const char* text : broken) EXPECT_THROW(journalDecoder.decode(text), JsonError) << text;
}

}  // namespace
}  // namespace tovira
