// The sidebar search's kept folds: the same answers as searching the texts
// themselves, while the folds are pending and after each kind of change.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "records/meeting.h"
#include "ui/main/meeting_list.h"
#include "ui/main/meeting_search_index.h"

namespace tovira {
namespace {

// Runs the folding work only when the test says so.
struct HeldFolds {
    // Folds in the order they were handed over; the size also tells the tests how much work the
    // index asked for.
    std::vector<std::function<void()>> work;
    // The returned function keeps a pointer to this object, so the tests declare HeldFolds before
    // the index that uses it.
    MeetingSearchIndex::Background background() {
        return [this](std::function<void()> fold) { work.push_back(std::move(fold)); };
    }
    void runAll() {
        // The list is moved out before it is run, so a fold that queues more work adds to the
        // member and not to the vector being walked. The clear() is needed because a moved-from
        // vector has no promised content.
        auto taken = std::move(work);
        work.clear();
        for (auto& fold : taken) fold();
    }
};

// Segments are numbered from 1, so the first line can be overridden under the key "1". The fixed
// title is searchable as well, which the rename case below makes use of.
Meeting conversation(std::vector<std::string> lines) {
    Meeting meeting = Meeting::create("Нарада", Date());
    std::int64_t id = 0;
    for (auto& line : lines) meeting.segments.push_back({.id = ++id, .text = std::move(line)});
    meeting.textRevision = 1;
    return meeting;
}

// The yardstick for the index: the list's own matching, with no folds kept.
bool direct(const Meeting& meeting, const std::string& query, const std::string& locale) {
    return MeetingList::matches(meeting, {query, locale});
}

// Queries of every length the byte filters treat apart (one byte, one
// two-byte letter, three bytes, four and more), at the text's start, end
// and across the lines, with the locale's case rules.
TEST(MeetingSearchIndexTest, AnswersAsTheTextsSearchedDirectly) {
    const Meeting meeting = conversation({"Ґанок і дах", "x", "Їжак під ялинкою", "İstanbul"});
    // Some queries differ from the text by a single letter or a trailing mark, and one spans two
    // lines with a blank line between. The expected answers aren't written down; both ways of
    // searching just have to agree.
    const std::vector<std::string> queries{
        "x", "y", "ґ", "г", "ж", "щ", "ак", "ок", "дах", "кою", "ганок", "ганок і дах", "дах\n\nx", "ЇЖАК", "іжак",
        "ялинкою", "ялинкою!", "istanbul", "ıstanbul", "ї", "́", "",
    };
    // Turkish pairs the dotted and dotless i differently when changing case, so the Istanbul
    // queries put the locale to the test.
    for (const std::string locale : {"uk_UA", "tr_TR"}) {
        HeldFolds held;
        MeetingSearchIndex index(held.background());
        index.prepare({meeting}, locale);
        // Nothing has been folded yet, so these answers come without the kept text. After runAll()
        // the same queries are asked again.
        for (const std::string& query : queries) {
            EXPECT_EQ(index.matches(meeting, query, locale), direct(meeting, query, locale))
                << "pending, " << locale << ", " << query;
        }
        held.runAll();
        for (const std::string& query : queries) {
            EXPECT_EQ(index.matches(meeting, query, locale), direct(meeting, query, locale))
                << "folded, " << locale << ", " << query;
        }
    }
}

TEST(MeetingSearchIndexTest, AChangedTextIsFoundAtOnceAndFoldedAgain) {
    HeldFolds held;
    MeetingSearchIndex index(held.background());
    Meeting meeting = conversation({"бюджет на рік"});
    // The summary must exist from the start, because the last change below writes through it.
    meeting.summary = MeetingSummary{.overview = "Огляд"};
    index.prepare({meeting}, "uk_UA");
    held.runAll();

    struct Row {
        const char* name;
        std::function<void(Meeting&)> change;
        std::string found;
        std::string gone;
    };
    // The changes pile up on one meeting, so their order counts: "кошторис" is brought in by the
    // second row and must be gone after the third.
    const std::vector<Row> rows{
        {"renamed", [](Meeting& m) { m.title = "Ретро"; }, "ретро", "нарада"},
        {"a line edited", [](Meeting& m) { m.segmentOverrides["1"] = "кошторис"; }, "кошторис", "бюджет"},
        {"new segments stored",
         [](Meeting& m) {
             // An override left in place would go on hiding the new text, as the new segment has
             // the id 1 again.
             m.segmentOverrides.clear();
             m.segments = {{.id = 1, .text = "строки релізу"}};
             // The revision is raised here, but the next row edits a segment without raising it,
             // so the index can't go by the revision alone.
             ++m.textRevision;
         },
         "релізу", "кошторис"},
        {"a segment changed in place", [](Meeting& m) { m.segments[0].text = "строки запуску"; }, "запуску",
         "релізу"},
        {"summary rewritten", [](Meeting& m) { m.summary->overview = "Підсумок"; }, "підсумок", "огляд"},
    };
    for (const Row& row : rows) {
        row.change(meeting);
        // prepare() isn't called again: matches() itself has to notice that the kept fold is out
        // of date.
        EXPECT_TRUE(index.matches(meeting, row.found, "uk_UA")) << row.name << ", before the new fold";
        EXPECT_FALSE(index.matches(meeting, row.gone, "uk_UA")) << row.name << ", before the new fold";
        held.runAll();
        EXPECT_TRUE(index.matches(meeting, row.found, "uk_UA")) << row.name;
        EXPECT_FALSE(index.matches(meeting, row.gone, "uk_UA")) << row.name;
    }
    // A keystroke over an unchanged meeting folds nothing again.
    index.matches(meeting, "щось", "uk_UA");
    EXPECT_TRUE(held.work.empty());
}

TEST(MeetingSearchIndexTest, FoldsEachConversationOnceAndForgetsRemovedMeetings) {
    HeldFolds held;
    MeetingSearchIndex index(held.background());
    const Meeting a = conversation({"перша"}), b = conversation({"друга"});
    index.prepare({a, b}, "uk_UA");
    index.prepare({a, b}, "uk_UA");
    // Two pieces of work for two meetings, although prepare() ran twice: a fold still pending
    // isn't asked for again.
    EXPECT_EQ(held.work.size(), 2u);
    held.runAll();
    // Leaving b out of the list is what makes the index forget it. The fold of a is kept, so the
    // next prepare() asks for one fold, not two.
    index.prepare({a}, "uk_UA");
    index.prepare({a, b}, "uk_UA");
    EXPECT_EQ(held.work.size(), 1u) << "b was forgotten, so it is folded anew";
}

TEST(MeetingSearchIndexTest, WorkLeftAfterTheIndexIsGoneDoesNothing) {
    HeldFolds held;
    {
        // The index dies at the end of this block with its fold still held. Running the fold
        // afterwards must not touch it; the test has no expectation besides getting through.
        MeetingSearchIndex index(held.background());
        index.prepare({conversation({"текст"})}, "uk_UA");
    }
    held.runAll();
}

// The index's own queue, as the window uses it.
TEST(MeetingSearchIndexTest, FoldsOnItsOwnQueue) {
    std::vector<Meeting> meetings;
    for (int i = 0; i < 20; ++i) meetings.push_back(conversation({"рядок " + std::to_string(i), "Ґанок"}));
    // Without a background given, the folds run on the index's own queue. The searches begin right
    // away, so some meetings may be folded and others not, and the answers must be the same either
    // way.
    MeetingSearchIndex index;
    index.prepare(meetings, "uk_UA");
    for (const Meeting& meeting : meetings) {
        EXPECT_TRUE(index.matches(meeting, "ҐАНОК", "uk_UA"));
        EXPECT_FALSE(index.matches(meeting, "дах", "uk_UA"));
    }
}

}  // namespace
}  // namespace tovira
