// The main window's rules as tables over plain values and fixed dates.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "models/local_ai_error.h"
#include "records/meeting.h"
#include "ui/main/live_today.h"
#include "ui/main/main_view.h"
#include "ui/main/meeting_actions.h"
#include "ui/main/meeting_list.h"
#include "ui/main/meeting_search_index.h"
#include "ui/main/today_hero.h"
#include "ui/style/palette.h"

namespace tovira {
namespace {

using Page = MeetingSelection::Page;
using Card = TodayPage::Card;
using Status = RecordingPermissions::Status;

// Locale and zone are pinned, so the Ukrainian month and weekday names and the midnight boundaries
// expected below don't depend on the settings of the machine that runs the tests.
const Calendar kyiv{"uk_UA", "Europe/Kyiv"};

// Month and year are fixed, so a test names just a day of December 2026 and a Kyiv wall-clock
// time. The 16th is a Wednesday, which the weekday texts of the card tests rely on.
Date at(int day, int hour, int minute, int second = 0) {
    return kyiv.date({.year = 2026, .month = 12, .day = day, .hour = hour, .minute = minute, .second = second});
}

// The stage is set after creation, without passing through the earlier stages, so a test that
// needs segments, a summary or an error message has to fill them in itself.
Meeting meeting(std::string title, Date created, ProcessingStage stage = ProcessingStage::ready) {
    Meeting m = Meeting::create(std::move(title), created);
    m.stage = stage;
    return m;
}

// All segments made here share the same one-second span, so tests tell them apart by id and by
// place in the vector. The id matters: segment overrides are keyed by it, written as text.
TranscriptSegment segment(std::int64_t id, std::string text) {
    return TranscriptSegment{.id = id, .start = 0, .end = 1, .text = std::move(text)};
}

SummaryPoint point(std::string text) { return SummaryPoint{.id = Uuid::random(), .text = std::move(text)}; }

// The id is what ties a package to its entry in the states map, so it must match the map's key in
// the test that uses it.
ModelPackage package(std::string id, ModelPurpose purpose) {
    ModelPackage made;
    made.id = std::move(id);
    made.purpose = purpose;
    return made;
}

TEST(ModelsStatusTest, ReadySizeProgressFailureAndNothingStarted) {
    // The overall progress is a separate input from the fractions inside the readiness values. The
    // row with a failure beside a preparing model shows this: neither state carries 0.7, yet the
    // text says 70 %.
    struct Row {
        bool ready;
        std::vector<ModelReadiness> selected;
        double progress;
        std::string text;
    };
    // Percentages are cut, not rounded: 0.999 gives 99 and 0.428 gives 42, so the text can't claim
    // 100 % before the end. An empty selection reads the same as models that were not started.
    const std::vector<Row> rows{
        {true, {ModelReadiness::ready(), ModelReadiness::ready()}, 1, "Моделі готові · 3,6 ГБ"},
        {false, {ModelReadiness::downloading(0.999), ModelReadiness::missing()}, 0.999, "Моделі · 99 %"},
        {false, {ModelReadiness::downloading(0.428), ModelReadiness::ready()}, 0.428, "Моделі · 42 %"},
        {false, {ModelReadiness::missing(), ModelReadiness::failed("Мало місця")}, 0, "Моделі не завантажилися"},
        // A download running wins over a failure beside it.
        {false, {ModelReadiness::failed("Мало місця"), ModelReadiness::preparing()}, 0.7, "Моделі · 70 %"},
        {false, {ModelReadiness::missing(), ModelReadiness::missing()}, 0, "Моделі ще не завантажені"},
        {false, {}, 0, "Моделі ще не завантажені"},
    };
    // The size is the same for all rows but shows up in the ready text alone. It is counted in
    // decimal units: 3 600 000 000 bytes become 3,6 ГБ.
    for (const Row& row : rows) {
        EXPECT_EQ(MainView::modelsStatus(row.ready, row.selected, 3'600'000'000, row.progress), row.text);
    }
}

// Readiness is looked up by package id, and each way of falling short is tried with the speech
// model ready: no package chosen, no entry in the map, and a download half done.
TEST(ModelsReadyTest, BothSelectedPackagesMustBeReady) {
    const auto speech = package("s", ModelPurpose::speech);
    const auto summary = package("m", ModelPurpose::summary);
    const ModelManager::States ready{{"s", ModelReadiness::ready()}, {"m", ModelReadiness::ready()}};
    EXPECT_TRUE(LiveToday::modelsReady(speech, summary, ready));
    EXPECT_FALSE(LiveToday::modelsReady(speech, std::nullopt, ready)) << "no summary package on this computer";
    EXPECT_FALSE(LiveToday::modelsReady(speech, summary, {{"s", ModelReadiness::ready()}})) << "a state missing";
    EXPECT_FALSE(LiveToday::modelsReady(
        speech, summary, {{"s", ModelReadiness::ready()}, {"m", ModelReadiness::downloading(0.5)}}));
}

TEST(MainWindowNavigationTest, AMeetingThatVanishesGivesWayAsTheRulesSay) {
    const Uuid a = Uuid::random(), b = Uuid::random(), gone = Uuid::random();
    using Nav = MainView::Navigation;
    // An empty next means the window stays where it is. That differs from a Navigation whose id is
    // empty, which clears the selection and moves to the today page.
    struct Row {
        const char* name;
        std::optional<Uuid> selected;
        Page page;
        std::vector<Uuid> ids;
        bool error, notice;
        std::optional<Nav> next;
    };
    // The ids come newest first, so {b, a} leads to b. An error or a notice takes precedence over
    // that fallback: with the same kind of vanished meeting and a non-empty list, either flag
    // leads to the today page. Away from the meeting page a vanished selection moves nothing.
    const std::vector<Row> rows{
        {"nothing selected", std::nullopt, Page::today, {a}, false, false, std::nullopt},
        {"still there", a, Page::meeting, {b, a}, false, false, std::nullopt},
        {"the last one went", gone, Page::meeting, {}, false, false, Nav{std::nullopt, Page::today}},
        {"a failed start", gone, Page::meeting, {a, b}, true, false, Nav{std::nullopt, Page::today}},
        {"too short to keep", gone, Page::meeting, {a, b}, false, true, Nav{std::nullopt, Page::today}},
        {"the newest instead", gone, Page::meeting, {b, a}, false, false, Nav{b, Page::meeting}},
        {"on the dictations page", gone, Page::dictations, {a}, false, false, std::nullopt},
        {"on the today page", gone, Page::today, {a}, false, false, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MainView::afterMeetingsChanged(row.selected, row.page, row.ids, row.error, row.notice), row.next)
            << row.name;
    }
}

// The entries are expected newest first, which lets the count end early. In the four-entry list
// three belong to the 16th, but the one from 23:59 the day before comes third, so 1:00 is not
// reached and the answer is 2.
TEST(DictationsTodayTest, CountsFromTheNewestWhileTheDayLasts) {
    const auto entry = [](Date date) { return Dictation{.id = Uuid::random(), .date = date, .text = "x"}; };
    const Date now = at(16, 9, 0);
    EXPECT_EQ(MainView::dictationsToday({}, now, kyiv), 0);
    EXPECT_EQ(MainView::dictationsToday({entry(at(16, 8, 59)), entry(at(16, 0, 0)), entry(at(15, 23, 59)),
                                         entry(at(16, 1, 0))},
                                        now, kyiv),
              2)
        << "stops at the first entry of another day";
    // The day is a calendar day, not the last 24 hours: this entry is about nine hours old and
    // still doesn't count.
    EXPECT_EQ(MainView::dictationsToday({entry(at(15, 23, 59))}, now, kyiv), 0);
}

// A test fills the meetings first and then asks for days or titles. The index is built anew on
// each call, so changing the meetings between two calls leaves no stale folds behind.
class MeetingListDaysTest : public ::testing::Test {
protected:
    // Every answer is also asked of a search index, before its folds are
    // done and after, which must agree with the texts searched directly.
    std::vector<MeetingListDay> days(const std::string& query, const std::optional<Uuid>& hidden = std::nullopt) {
        const auto direct = MeetingList::days(meetings, hidden, {query, "uk_UA"}, std::nullopt, kyiv, now);
        // The index hands its work to this list instead of a thread, so nothing is folded until
        // the loop below runs it. That makes the pending state certain rather than a matter of
        // timing. The list is declared before the index because the index's callback refers to it.
        std::vector<std::function<void()>> folds;
        MeetingSearchIndex index([&](std::function<void()> work) { folds.push_back(std::move(work)); });
        index.prepare(meetings, "uk_UA");
        EXPECT_EQ(MeetingList::days(meetings, hidden, {query, "uk_UA", &index}, std::nullopt, kyiv, now), direct)
            << "folds pending, query " << query;
        // Runs the stored work in order on this thread. The work must not schedule more while the
        // loop runs, since growing the vector would invalidate the iteration.
        for (const auto& fold : folds) fold();
        EXPECT_EQ(MeetingList::days(meetings, hidden, {query, "uk_UA", &index}, std::nullopt, kyiv, now), direct)
            << "folds done, query " << query;
        return direct;
    }
    // Flattens the day groups and keeps their order, so a comparison checks both which meetings
    // match and the order they come in.
    std::vector<std::string> titles(const std::string& query) {
        std::vector<std::string> found;
        for (const auto& day : days(query)) {
            for (const auto& item : day.items) found.push_back(item.title);
        }
        return found;
    }

    // Makes the 16th today and the 15th yesterday for the day headings.
    Date now = at(16, 18, 0);
    std::vector<Meeting> meetings;
};

// Matching is by substring within the text: "реліз" is found inside "релізу". The query "бюджет
// на" matches inside one segment with its single space, while the same words with two spaces match
// nothing.
TEST_F(MeetingListDaysTest, SearchLooksInTitlesEditedTextAndSummaries) {
    Meeting byTitle = meeting("Планування релізу", at(16, 15, 0));
    Meeting byEdit = meeting("Дзвінок", at(16, 12, 0));
    byEdit.segments = {segment(1, "перший варіант"), segment(2, "бюджет на рік")};
    // The key is the id of the first segment as text. The override stands in for that segment's
    // words, so "Ґалиною" can be found and "варіант" can't; the second segment has no override and
    // keeps its own text.
    byEdit.segmentOverrides = {{"1", "Зустріч із Ґалиною"}};
    Meeting bySummary = meeting("Нарада", at(15, 10, 0));
    bySummary.summary = MeetingSummary{.overview = "Огляд", .decisions = {point("Їхати до Києва")},
                                       .actions = {point("Надіслати кошторис")}};
    meetings = {byTitle, byEdit, bySummary};

    EXPECT_EQ(titles("реліз"), std::vector<std::string>{"Планування релізу"});
    EXPECT_EQ(titles("ҐАЛИН"), std::vector<std::string>{"Дзвінок"}) << "the edited line, in any case";
    EXPECT_TRUE(titles("варіант").empty()) << "the text as first transcribed is not searched";
    EXPECT_EQ(titles("кошторис"), std::vector<std::string>{"Нарада"});
    EXPECT_EQ(titles("бюджет на"), std::vector<std::string>{"Дзвінок"});
    EXPECT_TRUE(titles("бюджет  на").empty()) << "the query is not trimmed or collapsed";
    EXPECT_EQ(titles("").size(), 3u);
}

TEST_F(MeetingListDaysTest, DiacriticsFoldSoShortIAndYiFindTheirBaseLetters) {
    meetings = {meeting("Київ", at(16, 9, 0)), meeting("Край", at(16, 8, 0)), meeting("Кафе", at(16, 7, 0))};
    // "ї" is "і" with a diaeresis and "й" is "и" with a breve: both marks
    // are diacritics, so the plain letters find them, and they find each other.
    EXPECT_EQ(titles("киів"), std::vector<std::string>{"Київ"});
    EXPECT_EQ(titles("краи"), std::vector<std::string>{"Край"});
    // Here the mark is in the query and the title has none, so folding has to be applied to the
    // query as well as to the searched texts.
    EXPECT_EQ(titles("ка́фе"), std::vector<std::string>{"Кафе"}) << "a stress mark is a diacritic";
    EXPECT_EQ(titles("КИЇВ"), std::vector<std::string>{"Київ"});
}

// Grouping walks the list once and opens a new day when the day changes, without sorting. A and B
// share the first group, C gets its own, and D opens a second "Сьогодні" instead of joining the
// first.
TEST_F(MeetingListDaysTest, OnlyNeighboursOfTheSameDayMergeAndTheRecordingIsHidden) {
    const Meeting a = meeting("A", at(16, 15, 0));
    const Meeting b = meeting("B", at(16, 11, 0));
    const Meeting c = meeting("C", at(15, 11, 0));
    // Out of date order, as a store could hold after a clock change.
    const Meeting d = meeting("D", at(16, 9, 0));
    meetings = {a, b, c, d};
    const auto list = days("");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].title, "Сьогодні");
    EXPECT_EQ(list[0].items.size(), 2u);
    EXPECT_EQ(list[1].title, "Вчора");
    EXPECT_EQ(list[2].title, "Сьогодні");
    // The hidden meeting is left out of the items while its day stays, because B still belongs to
    // it.
    const auto hidden = days("", a.id);
    EXPECT_EQ(hidden[0].items.front().title, "B");
    EXPECT_EQ(MeetingList::emptyText(""), "Ще немає записів");
    // A single space counts as a query, in line with the search, which doesn't trim either.
    EXPECT_EQ(MeetingList::emptyText(" "), "Нічого не знайдено");
}

TEST(RecordingMeetingTest, TheRecordersMeetingCountsOnceItsStartSavedIt) {
    const Uuid previous = Uuid::random(), started = Uuid::random();
    // beforeStart is the id the recorder named when the start began. Comparing it with the current
    // id tells a meeting this start has saved from the one left over from the previous recording.
    struct Row {
        const char* name;
        std::optional<Uuid> meetingID, beforeStart;
        bool recording, starting;
        std::optional<Uuid> shown;
    };
    // While starting, an id counts once it differs from beforeStart. Previous against previous
    // gives nothing, started against previous gives started, and two empty ids are equal and give
    // nothing. When the recorder is neither recording nor starting, a leftover id is not shown.
    const std::vector<Row> rows{
        {"recording", started, previous, true, false, started},
        {"idle after a recording", previous, previous, false, false, std::nullopt},
        {"starting, the previous still named", previous, previous, false, true, std::nullopt},
        {"starting, the new meeting saved", started, previous, false, true, started},
        {"the first start of a run, not saved yet", std::nullopt, std::nullopt, false, true, std::nullopt},
        {"the first start of a run, saved", started, std::nullopt, false, true, started},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RecordingMeeting::of(row.meetingID, row.beforeStart, row.recording, row.starting), row.shown)
            << row.name;
    }
}

TEST(MoveSelectionTest, ArrowsClampToTheListAndStartAtTheFirst) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), elsewhere = Uuid::random();
    // Two days, so that a move from B to C has to cross a day heading.
    const std::vector<MeetingListDay> list{{"Сьогодні", {{a, "A"}, {b, "B"}}}, {"Вчора", {{c, "C"}}}};
    using enum kit::MoveDirection;
    struct Row {
        std::optional<Uuid> selection;
        kit::MoveDirection direction;
        std::optional<Uuid> next;
    };
    // The days act as one flat list a, b, c. Down from c and up from a stay put. With no
    // selection, or one that isn't in the list, the move lands on a. Left returns no id, which is
    // different from returning the current one.
    const std::vector<Row> rows{
        {std::nullopt, down, a}, {std::nullopt, up, a}, {elsewhere, down, a}, {a, down, b}, {b, down, c},
        {c, down, c},            {a, up, a},            {c, up, b},           {b, left, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(MeetingList::moveSelection(list, row.selection, row.direction), row.next);
    EXPECT_EQ(MeetingList::moveSelection({}, a, down), std::nullopt);
}

// The rows share a few meetings under different facts, so a change of card between two such rows
// comes from the facts and not from the meeting.
TEST(CardContentTest, TheFirstRuleThatAppliesDecides) {
    const Date start = at(16, 10, 0);
    const Uuid recorderID = Uuid::random();
    const auto withSegments = [](Meeting m) {
        m.segments = {segment(1, "Почнімо"), segment(2, "Далі")};
        return m;
    };
    Meeting live = meeting("Live", start, ProcessingStage::recording);
    live.id = recorderID;
    Meeting silent = meeting("S", start, ProcessingStage::failed);
    // The text comes from the error itself, so this row follows its wording. The stage is failed,
    // yet this message gives a ready card with a line of its own instead of a call for attention.
    silent.errorMessage = LocalAIError::noSpeech().description();
    Meeting failedPlain = meeting("F", start, ProcessingStage::failed);
    Meeting interrupted = meeting("I", start, ProcessingStage::interrupted);
    interrupted.errorMessage = "Запис обірвався";
    Meeting points = withSegments(meeting("P", start));
    points.summary = MeetingSummary{.overview = "Огляд", .decisions = {point("a"), point("b")},
                                    .actions = {point("c")}, .questions = {point("d")},
                                    .overviewPoints = std::vector<SummaryPoint>{point("Головне")}};
    Meeting overview = withSegments(meeting("O", start));
    // Starts with two line breaks, so the first line with text is the third; what follows it must
    // not reach the card.
    overview.summary = MeetingSummary{.overview = "\n\nДругий рядок\nтретій"};
    // An overview is present here too, but the empty first point doesn't fall back to it: the card
    // has no line at all.
    Meeting emptyPoint = withSegments(meeting("E", start));
    emptyPoint.summary = MeetingSummary{.overview = "Огляд", .overviewPoints = std::vector<SummaryPoint>{point("")}};
    // Used in two rows. When it is the current meeting it shows the summary step despite its
    // cancelled stage; otherwise it is a ready card with the overridden first segment as its line.
    Meeting edited = withSegments(meeting("T", start, ProcessingStage::cancelled));
    edited.segmentOverrides = {{"1", "Виправлено"}};

    const LiveToday::Facts facts{.recordingID = recorderID, .startedAt = start, .speechProgress = 0.42};
    LiveToday::Facts current = facts;
    current.currentID = edited.id;
    // In the recording stage but with an id other than the recorder's, as a meeting looks when its
    // stop could not be written. Its entry in unsavedStops selects the attention card.
    Meeting unsaved = meeting("U", start, ProcessingStage::recording);
    LiveToday::Facts stoppedUnsaved = facts;
    stoppedUnsaved.unsavedStops = {unsaved.id};

    struct Row {
        const char* name;
        Meeting meeting;
        LiveToday::Facts facts;
        Card::Content content;
    };
    // The first two rows differ just in startedAt: without it the recorder's own meeting is shown
    // as queued, not live. Step 1 covers speech and step 2 the summary. The speech progress of
    // 0.42 appears while waiting for the speech model, but not while waiting for the summary
    // model.
    const std::vector<Row> rows{
        {"live", live, facts, Card::Live{start}},
        {"recorder starting", live, {.recordingID = recorderID}, Card::Processing{"У черзі", 1, false}},
        {"stopped, its save failed", unsaved, stoppedUnsaved, Card::Attention{"Запис зупинено, але не збережено"}},
        {"speech wait", meeting("W", start, ProcessingStage::waitingForSpeechModel), facts,
         Card::Processing{"Чекає на модель мовлення", 1, false, 0.42}},
        {"summary wait", meeting("W", start, ProcessingStage::waitingForSummaryModel), facts,
         Card::Processing{"Чекає на модель підсумків", 2, false}},
        {"transcribing", meeting("X", start, ProcessingStage::transcribing), facts,
         Card::Processing{"Розшифровуємо", 1, true}},
        {"summarizing", meeting("X", start, ProcessingStage::summarizing), facts,
         Card::Processing{"Складаємо підсумок", 2, true}},
        {"current with text", edited, current, Card::Processing{"Складаємо підсумок", 2, true}},
        {"no speech", silent, facts, Card::Ready{"У записі немає мовлення", 0, 0, 0}},
        {"failed without a message", failedPlain, facts, Card::Attention{"Потрібна увага"}},
        {"interrupted", interrupted, facts, Card::Attention{"Запис обірвався"}},
        {"saved, queued", meeting("Q", start, ProcessingStage::saved), facts, Card::Processing{"У черзі", 1, false}},
        {"first point and counts", points, facts, Card::Ready{"Головне", 2, 1, 1}},
        {"first non-empty overview line", overview, facts, Card::Ready{"Другий рядок", 0, 0, 0}},
        {"an empty first point gives no line", emptyPoint, facts, Card::Ready{std::nullopt, 0, 0, 0}},
        {"edited first segment", edited, facts, Card::Ready{"Виправлено", 0, 0, 0}},
    };
    for (const Row& row : rows) {
        const Card::Content content = LiveToday::cardContent(row.meeting, row.facts);
        // Has to stop the test on a mismatch: the std::get calls below throw when the row holds a
        // different alternative.
        ASSERT_EQ(content.index(), row.content.index()) << row.name;
        if (const auto* p = std::get_if<Card::Processing>(&content)) {
            const auto& want = std::get<Card::Processing>(row.content);
            EXPECT_EQ(p->title, want.title) << row.name;
            EXPECT_EQ(p->step, want.step) << row.name;
            EXPECT_EQ(p->isActive, want.isActive) << row.name;
            EXPECT_EQ(p->progress, want.progress) << row.name;
        } else if (const auto* r = std::get_if<Card::Ready>(&content)) {
            const auto& want = std::get<Card::Ready>(row.content);
            EXPECT_EQ(r->line, want.line) << row.name;
            EXPECT_EQ(std::vector<int>({r->decisions, r->actions, r->questions}),
                      std::vector<int>({want.decisions, want.actions, want.questions}))
                << row.name;
        } else if (const auto* a = std::get_if<Card::Attention>(&content)) {
            EXPECT_EQ(a->text, std::get<Card::Attention>(row.content).text) << row.name;
        } else {
            // The remaining case is taken to be Live, so a new alternative in the content needs
            // its own branch above or this get throws. The comparison uses start, the date the one
            // live row holds.
            EXPECT_EQ(std::get<Card::Live>(content).since.secondsSince2001, start.secondsSince2001) << row.name;
        }
    }
}

TEST(CardMetaTest, JustNowTodayYesterdayWeekdayAndDate) {
    Meeting m = meeting("M", at(16, 23, 20));
    m.duration = 32 * 60;  // ends at 23:52
    struct Row {
        Date now;
        std::string meta;
    };
    // Just now lasts while less than 300 s have passed since the end at 23:52: 23:56:59 is 299 s
    // and still counts, 23:57 doesn't. Older cards go by calendar days: one gives yesterday, three
    // and six the weekday, seven the date.
    const std::vector<Row> rows{
        {at(16, 23, 56), "Щойно · 32 хв"},
        {at(16, 23, 56, 59), "Щойно · 32 хв"},
        {at(16, 23, 57), "Сьогодні, 23:20 · 32 хв"},   // 300 s after the end
        {at(16, 23, 51), "Сьогодні, 23:20 · 32 хв"},   // before the end
        {at(17, 0, 0), "Вчора, 23:20 · 32 хв"},        // past midnight
        {at(19, 12, 0), "Середа · 32 хв"},
        {at(22, 12, 0), "Середа · 32 хв"},             // six days
        {at(23, 12, 0), "16 грудня · 32 хв"},          // seven
    };
    for (const Row& row : rows) EXPECT_EQ(LiveToday::cardMeta(m, row.now, kyiv), row.meta);
    Meeting recording = meeting("R", at(16, 23, 20), ProcessingStage::recording);
    // Without the recording stage this would read as just now with a length: 23:20 plus 60 s ends
    // at 23:21, a minute before the time asked about.
    recording.duration = 60;
    EXPECT_EQ(LiveToday::cardMeta(recording, at(16, 23, 22), kyiv), "Сьогодні, 23:20") << "no just-now, no length";
    Meeting empty = meeting("Z", at(16, 10, 0));
    EXPECT_EQ(LiveToday::cardMeta(empty, at(16, 18, 0), kyiv), "Сьогодні, 10:00");
    EXPECT_EQ(TodayPage::dateText(at(16, 23, 59), kyiv), "Середа, 16 грудня");
    EXPECT_EQ(TodayPage::dateText(at(17, 0, 0), kyiv), "Четвер, 17 грудня");
}

TEST(TodayCardsTest, TheThreeNewestInStoreOrder) {
    std::vector<Meeting> meetings;
    // Hours run from 10:00 down to 6:00, so the vector is already newest first and the expected
    // cards are M0 to M2.
    for (int i = 0; i < 5; ++i) meetings.push_back(meeting("M" + std::to_string(i), at(16, 10 - i, 0)));
    const auto cards = LiveToday::cards(meetings, {}, at(16, 18, 0), kyiv);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].title, "M0");
    EXPECT_EQ(cards[2].id, meetings[2].id);
    EXPECT_TRUE(LiveToday::cards({}, {}, at(16, 18, 0), kyiv).empty());
}

TEST(TodayHeroTextsTest, TitlesExplanationsAndChips) {
    using R = TodayPage::Recording;
    EXPECT_EQ(TodayHero::title(R::idle()), "Готові до дзвінка");
    EXPECT_EQ(TodayHero::title(R::starting()), "Вмикаємо запис…");
    // The title ends with its separator and carries no time, so the date given here doesn't affect
    // the result.
    EXPECT_EQ(TodayHero::title(R::recording(Date{1})), "Йде запис · ");
    // The flag changes the ending: with true it promises the result within a minute of the end,
    // with false once the models are downloaded. Just the ends and starts are checked, so the
    // middle of the text may change freely.
    EXPECT_TRUE(TodayHero::explanation(R::idle(), true).ends_with("за хвилину після кінця."));
    EXPECT_TRUE(TodayHero::explanation(R::starting(), false).ends_with("щойно завантажаться моделі."));
    EXPECT_TRUE(TodayHero::explanation(R::recording(Date{1}), false).starts_with("Натисніть, щоб зупинити"));

    using A = RecordingSetupAction;
    using K = RecordingPermissions::Kind;
    struct MicRow {
        Status status;
        std::optional<std::string> name;
        ReadinessChip chip;
    };
    // Permission is decided before the device: denied without a name says the microphone is off,
    // while allowed without a name says there is none. Not asked and unknown give the same chip.
    // The denied chip is the one that carries an action.
    const std::vector<MicRow> mic{
        {Status::denied, std::nullopt,
         {Palette::warningOrange, "Мікрофон вимкнено", "Відкрити налаштування системи", A::openSettings(K::microphone)}},
        {Status::allowed, "USB", {kit::Color::systemGreen(), "Мікрофон · USB"}},
        {Status::notAsked, "USB",
         {Palette::inkSecondary, "Мікрофон · USB", "Система спитає дозвіл перед першим записом"}},
        {Status::unknown, "USB", {Palette::inkSecondary, "Мікрофон · USB", "Система спитає дозвіл перед першим записом"}},
        {Status::allowed, std::nullopt,
         {Palette::warningOrange, "Немає мікрофона",
          "Підключіть мікрофон або виберіть його в налаштуваннях звуку"}},
    };
    // The texts read as on this desktop: the string table words them so.
    for (const MicRow& row : mic) {
        // Text and help are compared on their own first, so a failure shows which wording differs;
        // the comparison of the whole chip then also covers colour and action.
        const ReadinessChip chip = TodayHero::microphoneChip(row.status, row.name);
        EXPECT_EQ(chip.text, row.chip.text);
        EXPECT_EQ(chip.help, row.chip.help);
        EXPECT_EQ(chip, row.chip) << row.chip.text;
    }
    struct OtherRow {
        Status status;
        ReadinessChip chip;
    };
    // Unlike the microphone, not asked and unknown differ here: the first offers to ask for
    // permission now, the second has no action and says that the system will ask before the first
    // recording.
    const std::vector<OtherRow> others{
        {Status::notAsked,
         {Palette::inkSecondary, "Звук програм не дозволено", "Дозволити зараз", A::ask(K::otherApps)}},
        {Status::allowed, {kit::Color::systemGreen(), "Звук програм дозволено"}},
        {Status::denied,
         {Palette::warningOrange, "Звук програм вимкнено", "Відкрити налаштування системи", A::openSettings(K::otherApps)}},
        {Status::unknown, {Palette::inkSecondary, "Звук програм", "Система спитає дозвіл перед першим записом"}},
    };
    for (const OtherRow& row : others) EXPECT_EQ(TodayHero::otherAppsChip(row.status), row.chip);
}

// The characters are replaced one for one and the spaces around them stay, so ": " becomes "- "
// and the single backslash, escaped in the source, becomes a hyphen between its two spaces.
TEST(SuggestedFileNameTest, SlashesColonsAndBackslashesBecomeHyphens) {
    EXPECT_EQ(MeetingActions::suggestedFileName("Q1/Q2: план \\ бюджет"), "Q1-Q2- план - бюджет.md");
    EXPECT_EQ(MeetingActions::suggestedFileName("Звичайна назва"), "Звичайна назва.md");
}

}  // namespace
}  // namespace tovira
