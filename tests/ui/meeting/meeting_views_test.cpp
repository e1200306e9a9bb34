/*
 * Checks the meeting page from its pure helper functions up to the assembled page. The helpers for
 * the current line, chips, menu, sections and lane bars are called directly with small values. The
 * view tests build a tree with show, find elements by label or text, press or drag them, and call
 * update before reading the result. Playback goes through a MeetingPlayer to a fake engine, whose
 * load has to be completed by hand before the player accepts a seek or a play. Time passes only
 * when the queue is advanced.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "platform/fake/fake_audio_player.h"
#include "platform/fake/fake_pasteboard.h"
#include "support/temp_dir.h"
#include "ui/kit/kit_fixture.h"
#include "ui/meeting/conversation_view.h"
#include "ui/meeting/meeting_header.h"
#include "ui/meeting/meeting_page.h"
#include "ui/meeting/meeting_player.h"
#include "ui/meeting/player_bar.h"
#include "ui/meeting/summary_sections.h"
#include "ui/meeting/track_lanes.h"

namespace tovira {
namespace {

using kit::Query;

// Builds a transcript line by "me" unless told otherwise. Passing nullopt as the speaker gives a
// line without one, which several tests treat as a case of its own.
TranscriptSegment line(std::int64_t id, double start, double end, std::optional<std::string> speaker = "me",
                       std::string text = "слово") {
    return {.id = id, .start = start, .end = end, .text = std::move(text), .speaker = std::move(speaker)};
}

TEST(ConversationViewTest, CurrentSegmentAroundEndsAndTheTail) {
    const std::vector<TranscriptSegment> lines{line(1, 0, 4), line(2, 12, 15)};
    const std::vector<TranscriptSegment> overlapping{line(1, 0, 10), line(2, 3, 5)};
    struct Case {
        const std::vector<TranscriptSegment>* segments;
        double time;
        bool playing;
        std::optional<std::size_t> current;
    };
    // A line stays current for up to 1.5 s after its end: the first ends at 4, so 5.4 still shows
    // it and 5.6 does not. It also becomes current 0.05 s early, so the line at 12 starts to count
    // at 11.95. In the overlapping pair the later line hides the earlier one for good: at 7 the
    // second has been over for 2 s, and the first is not returned even though it runs until 10.
    const std::vector<Case> cases = {
        {&lines, 0, false, std::nullopt},  // paused at the start: nothing
        {&lines, 0, true, 0},
        {&lines, 3, false, 0},  // paused after playing: stays
        {&lines, 5.4, true, 0},
        {&lines, 5.6, true, std::nullopt},  // more than 1.5 s past the end
        {&lines, 10, true, std::nullopt},
        {&lines, 11.96, true, 1},  // within 0.05 s of the start
        {&lines, 11.94, true, std::nullopt},
        {&overlapping, 4, true, 1},  // the later line wins
        {&overlapping, 7, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConversationView::currentSegment(*c.segments, c.time, c.playing), c.current) << c.time;
    }
    // Before the first line has begun there is nothing to show, even during playback.
    EXPECT_EQ(ConversationView::currentSegment({line(1, 5, 6)}, 1, true), std::nullopt);
}

TEST(ConversationViewTest, SpeakerTurns) {
    const std::vector<TranscriptSegment> lines{line(1, 0, 1, "me"), line(2, 1, 2, "me"), line(3, 2, 3, std::nullopt),
                                               line(4, 3, 4, std::nullopt), line(5, 4, 5, "others")};
    std::vector<bool> turns;
    for (std::size_t i = 0; i < lines.size(); ++i) turns.push_back(ConversationView::beginsTurn(lines, i));
    EXPECT_EQ(turns, (std::vector<bool>{true, false, true, false, true}));
}

TEST(MeetingHeaderTest, ChipsYearOnlyOutsideTheCurrentYear) {
    // A fixed language and time zone keep the expected date texts independent of the machine.
    const Calendar calendar("uk", "UTC");
    Meeting meeting;
    meeting.createdAt = calendar.date({.year = 2026, .month = 3, .day = 5, .hour = 14, .minute = 7});
    const Date now = calendar.date({.year = 2026, .month = 12, .day = 16});
    auto texts = [&](const Meeting& m, Date at) {
        std::vector<std::string> result;
        // The asterisk marks the type chip, so comparing one string checks both the text and the
        // flag.
        for (const auto& chip : MeetingHeader::chips(m, at, calendar)) result.push_back(chip.text + (chip.isType ? "*" : ""));
        return result;
    };
    EXPECT_EQ(texts(meeting, now), std::vector<std::string>{"5 березня, 14:07"});
    // The year is followed by a narrow no-break space, spelled as an escape because it looks like
    // an ordinary space in source.
    EXPECT_EQ(texts(meeting, calendar.date({.year = 2027, .month = 1, .day = 2})),
              std::vector<std::string>{"5 березня 2026\u202Fр., 14:07"});

    meeting.duration = 125;
    meeting.segments = {line(1, 0, 1)};
    MeetingSummary summary;
    summary.meetingType = "Планування";
    // The type chip depends on the summary having been made from the current text: both revisions
    // are 2 here, and raising the meeting's to 3 below removes the chip.
    summary.textRevision = 2;
    meeting.summary = summary;
    meeting.textRevision = 2;
    const auto chips = texts(meeting, now);
    ASSERT_EQ(chips.size(), 4u);
    EXPECT_EQ(chips[2], "Я · Співрозмовники");
    EXPECT_EQ(chips[3], "Планування*");
    meeting.textRevision = 3;  // edited since: the type is stale
    EXPECT_EQ(texts(meeting, now).size(), 3u);
}

// The menu grows with the content: empty without lines, a copy submenu once there are lines, and
// four items with a summary. Language choices and the rewrite item all report through the same
// callback, which is recorded in rewrites.
TEST(MeetingHeaderTest, MenuFollowsTheMeeting) {
    Meeting meeting;
    std::vector<std::optional<std::string>> rewrites;
    auto rewrite = [&](std::optional<std::string> language) { rewrites.push_back(language); };
    EXPECT_TRUE(MeetingHeader::menu(meeting, false, nullptr, rewrite, [](MeetingCopy) {}).empty());

    meeting.segments = {line(1, 0, 1)};
    auto items = MeetingHeader::menu(meeting, false, nullptr, rewrite, [](MeetingCopy) {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Скопіювати");
    ASSERT_EQ(items[0].children.size(), 3u);
    EXPECT_TRUE(items[0].children[0].isEnabled);
    EXPECT_FALSE(items[0].children[1].isEnabled);  // no summary

    meeting.summary = MeetingSummary{};
    meeting.language = "uk";
    // With the second argument true, the language and rewrite items stay in the menu but are
    // disabled.
    items = MeetingHeader::menu(meeting, true, nullptr, rewrite, [](MeetingCopy) {});
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2].title, "Мова підсумку");
    EXPECT_FALSE(items[2].isEnabled);
    EXPECT_FALSE(items[3].isEnabled);
    EXPECT_TRUE(items[0].children[1].isEnabled);
    // The child for the meeting's own language, "uk", carries the check mark.
    EXPECT_TRUE(items[2].children[2].isOn);
    EXPECT_FALSE(items[2].children[3].isOn);
    // The actions are called directly, so they run although their parent item is disabled. The
    // order of these calls is the order expected in rewrites: "en", "auto", and nullopt for a
    // rewrite that names no language.
    items[2].children[3].action();
    items[2].children[0].action();
    items[3].action();
    EXPECT_EQ(rewrites, (std::vector<std::optional<std::string>>{"en", "auto", std::nullopt}));
}

class HeaderViewTest : public kit::testing::KitTest {
protected:
    void showHeader() {
        meeting.title = "Зустріч";
        meeting.segments = {line(1, 0, 1)};
        show([this] { return kit::View(MeetingHeader{meeting, false, nullptr, [](auto) {}, &pasteboard}); }, {900, 300});
    }
    Meeting meeting;
    FakePasteboard pasteboard;
};

// The confirmation is timed from the first press. The second press comes at 1.0 s and the check at
// 1.6 s, which is past 1.5 s from the first but only 0.6 s after the second, so a restarted wait
// would still show the text.
TEST_F(HeaderViewTest, CopiedShowsForOneAndAHalfSecondsOnlyWhenTheClipboardTookIt) {
    showHeader();
    ASSERT_TRUE(find(Query::label("Скопіювати для Claude")).press());
    tree->update();
    EXPECT_NE(pasteboard.text()->find("<transcript>"), std::string::npos);
    EXPECT_EQ(find(Query::text("Скопійовано")).opacity(), 1);
    queue.advance(1.0);
    tree->update();
    // While the confirmation is up the button's label changes too, so it has to be looked up under
    // the new one.
    EXPECT_TRUE(find(Query::label("Скопійовано")).press());  // a second copy does not restart the wait
    queue.advance(0.6);
    tree->update();
    EXPECT_EQ(find(Query::text("Скопійовано")).opacity(), 0);

    pasteboard.refuses = true;
    ASSERT_TRUE(find(Query::label("Скопіювати для Claude")).press());
    tree->update();
    EXPECT_EQ(find(Query::text("Скопійовано")).opacity(), 0);
    // The refused attempt is counted among the writes as well: two accepted and one refused.
    EXPECT_EQ(pasteboard.writes.size(), 3u);
}

// Each call gives a new random id, so a test that focuses a point must keep the point and reuse
// its id.
SummaryPoint point(std::string text, std::vector<std::int64_t> sources = {}) {
    return {.id = Uuid::random(), .text = std::move(text), .sourceSegmentIDs = std::move(sources)};
}

TEST(SummarySectionsTest, SectionTableAndMainPoints) {
    MeetingSummary summary;
    summary.overview = "Одне\n\nДруге";
    summary.actions = {point("Крок")};
    const auto sections = SummarySections::sections(summary);
    // Only groups with content become sections, here the overview and the actions.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].title, "Головне");
    EXPECT_FALSE(sections[0].isCounted);
    EXPECT_EQ(sections[1].title, "Наступні кроки");
    EXPECT_TRUE(sections[1].isSteps);
    EXPECT_EQ(sections[1].symbol, "list.bullet");
    EXPECT_FALSE(SummarySections::hasNoFindings(summary));

    struct Case {
        std::string overview;
        std::vector<std::string> points;
    };
    // Paragraphs are split at each pair of newlines and empty pieces are dropped. Four newlines
    // make an empty piece in the middle, which disappears; three leave one newline over, which
    // stays at the front of the second paragraph.
    for (const Case& c : std::vector<Case>{{"А\n\nБ", {"А", "Б"}},
                                           {"А\n\n\n\nБ", {"А", "Б"}},
                                           {"А\n\n\nБ", {"А", "\nБ"}},
                                           {"", {}}}) {
        MeetingSummary s;
        s.overview = c.overview;
        std::vector<std::string> texts;
        for (const auto& p : SummarySections::mainPoints(s)) texts.push_back(p.text);
        EXPECT_EQ(texts, c.points) << c.overview;
        // An overview alone is not a finding, whereas the single action above was enough to be
        // one.
        EXPECT_TRUE(SummarySections::hasNoFindings(s));
    }
    // Paragraph points keep their ids from one redraw to the next.
    EXPECT_EQ(SummarySections::mainPoints(summary)[1].id, SummarySections::mainPoints(summary)[1].id);
    EXPECT_NE(SummarySections::mainPoints(summary)[0].id, SummarySections::mainPoints(summary)[1].id);
}

TEST(SummarySectionsTest, SourceLinesInTheOrderNamedSkippingMissingOnes) {
    const std::vector<TranscriptSegment> segments{line(3, 30, 31), line(7, 70, 71)};
    std::vector<std::int64_t> ids;
    // The point names 9, 7 and 3. No line has id 9, so it is passed over, and 7 comes before 3
    // although the transcript holds them the other way round.
    for (const auto& s : SummarySections::sourceLines(point("x", {9, 7, 3}), segments)) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 3}));
    EXPECT_TRUE(SummarySections::sourceLines(point("x", {7}), {}).empty());
}

class SummaryViewTest : public kit::testing::KitTest {};

TEST_F(SummaryViewTest, NoteTimeButtonsAndFocus) {
    MeetingSummary summary;
    summary.overviewPoints = std::vector<SummaryPoint>{point("Головна думка", {2})};
    const std::vector<TranscriptSegment> segments{line(2, 65, 70)};
    std::vector<std::string> toggled;
    std::optional<Uuid> focused;
    // The closure holds summary, segments and focused by reference, so a rebuild picks up whatever
    // they contain at that moment.
    show([&] {
        return kit::View(SummarySections{summary, Date{0}, segments, focused,
                                         [&](const SummaryPoint& p) { toggled.push_back(p.text); }, [](auto&) {},
                                         [](auto&, bool) {}});
    }, {900, 600});
    // The summary has a main point but no decisions, steps or questions, so the sentence about
    // finding none appears beside it.
    EXPECT_TRUE(tree->find(Query::text("Рішень, кроків і відкритих питань у цій розмові не знайдено.")));
    // The label comes from the start of the source line: 65 s reads as 1:05.
    ASSERT_TRUE(find(Query::label("Прослухати з 1:05")).press());
    EXPECT_EQ(toggled, std::vector<std::string>{"Головна думка"});
    EXPECT_FALSE(tree->find(Query::text("Показати в розмові")));
    focused = summary.overviewPoints->front().id;
    // Assigning focused does not tell the tree anything; it has to be marked for building before
    // update will show the source lines.
    tree->setNeedsBuild();
    tree->update();
    EXPECT_TRUE(tree->find(Query::label("Сховати репліки")));
    EXPECT_TRUE(tree->find(Query::text("Показати в розмові")));
}

TEST_F(SummaryViewTest, APointAndTheLinesItRestsOnAreSelectedAsOneBlock) {
    MeetingSummary summary;
    summary.decisions = {point("Реліз у березні", {2})};
    const std::vector<TranscriptSegment> segments{line(2, 65, 70, "me", "переносимо реліз")};
    // Focusing the point up front makes its source lines part of the first build.
    const std::optional<Uuid> focused = summary.decisions.front().id;
    show([&] {
        return kit::View(SummarySections{summary, Date{0}, segments, focused, [](auto&) {}, [](auto&) {},
                                         [](auto&, bool) {}});
    }, {900, 600});
    const kit::Rect text = find(Query::text("Реліз у березні")).frame();
    ASSERT_TRUE(tree->selectAll(kit::Point{text.midX(), text.midY()}));
    // Selecting from the point's text also takes in the line below it, written with the speaker's
    // word and a colon. The time button contributes nothing to the text.
    EXPECT_EQ(tree->selectedText(), "Реліз у березні\n Я: переносимо реліз");
    const kit::Rect time = find(Query::label("Сховати репліки")).frame();
    tree->click({time.midX(), time.midY()});
    EXPECT_EQ(tree->selectedText(), std::nullopt) << "the point's time button takes its click and clears it";
}

TEST(TrackLanesTest, BarsThatLookAlikeAndTouchInALaneAreDrawnAsOne) {
    using Bar = TrackLanes::Bar;
    // Bars of "me" sit at y 2 and the others at y 22, so a bar's lane and its vertical place agree
    // in every case below.
    const auto bar = [](std::int64_t id, bool isMe, double x, double width, double opacity = 1, double height = 10) {
        return Bar{.id = id, .isMe = isMe, .frame = {{x, isMe ? 2.0 : 22.0}, {width, height}}, .opacity = opacity};
    };
    const struct {
        const char* what;
        std::vector<Bar> bars;
        std::vector<Bar> drawn;
    } cases[] = {
        {"overlapping, with the other lane's between", {bar(1, true, 0, 10), bar(2, false, 5, 10), bar(3, true, 8, 10)},
         {bar(1, true, 0, 18), bar(2, false, 5, 10)}},
        {"touching", {bar(1, true, 0, 10), bar(2, true, 10, 5)}, {bar(1, true, 0, 15)}},
        {"apart", {bar(1, true, 0, 10), bar(2, true, 11, 5)}, {bar(1, true, 0, 10), bar(2, true, 11, 5)}},
        {"played and not yet", {bar(1, true, 0, 10), bar(2, true, 5, 10, 0.45)},
         {bar(1, true, 0, 10), bar(2, true, 5, 10, 0.45)}},
        {"a marked one is taller", {bar(1, true, 0, 10), bar(2, true, 5, 10, 1, 14)},
         {bar(1, true, 0, 10), bar(2, true, 5, 10, 1, 14)}},
    };
    for (const auto& c : cases) EXPECT_EQ(TrackLanes::joined(c.bars), c.drawn) << c.what;
}

TEST(TrackLanesTest, BarsDotsPlayheadAndSeeking) {
    // A one-second line in a two-hour meeting on 400 points stays 3 wide.
    auto bars = TrackLanes::bars({line(1, 3600, 3601, "me")}, 7200, 0, {}, 400);
    ASSERT_EQ(bars.size(), 1u);
    // The start is 3600 / 7200 * 400 = 200. The true width would be about 0.06 points, so the
    // minimum of 3 applies.
    EXPECT_EQ(bars[0].frame, (kit::Rect{{200, 2}, {3, 10}}));
    // Playback stands at 0, before this line, so its bar is drawn faint.
    EXPECT_EQ(bars[0].opacity, 0.45);

    bars = TrackLanes::bars({line(1, 0, 10, "me"), line(2, 10, 20, "others"), line(3, 20, 30, std::nullopt)}, 40, 12,
                            {2}, 400);
    ASSERT_EQ(bars.size(), 2u);  // no speaker: in neither lane
    EXPECT_EQ(bars[0].opacity, 1);
    EXPECT_EQ(bars[1].frame, (kit::Rect{{100, 20}, {100, 14}}));  // marked: taller, in the lower lane
    EXPECT_EQ(bars[1].radius, 3);

    // A line past the end is clamped inside the lanes, like the dots.
    bars = TrackLanes::bars({line(1, 50, 60, "me")}, 40, 0, {}, 400);
    EXPECT_EQ(bars[0].frame.maxX(), 400);

    // Duration 0: a one-second scale, the playhead at the left.
    EXPECT_EQ(TrackLanes::bars({line(1, 0.5, 1, "me")}, 0, 0, {}, 100)[0].frame.minX(), 50);
    EXPECT_EQ(TrackLanes::playheadCenter(5, 0, 100), 0);
    EXPECT_EQ(TrackLanes::playheadCenter(5, 10, 100), 50);
    // A dot at 99 s in a 10 s meeting is held at the right edge.
    EXPECT_EQ(TrackLanes::dotCenters({5, 99}, 10, 100), (std::vector<double>{50, 100}));
    for (auto [x, t] : std::vector<std::pair<double, double>>{{-20, 0}, {50, 5}, {500, 10}}) {
        // This is the reverse of the playhead's mapping: 50 of 100 points is 5 s of 10. Positions
        // outside the lanes give the nearest end.
        EXPECT_EQ(TrackLanes::seekTime(x, 100, 10), t) << x;
    }
}

TEST(PlayerBarTest, SpeedTitles) {
    EXPECT_EQ(PlayerBar::speedTitle(1), "1×");
    // The decimal separator is a comma, and whole speeds are written without decimals.
    EXPECT_EQ(PlayerBar::speedTitle(1.5), "1,5×");
    EXPECT_EQ(PlayerBar::speedTitle(2), "2×");
}

// Sets up a real MeetingPlayer over a fake engine, with one track file already in the folder so
// that load has something to pass on. The engine pointer is borrowed from the player.
class PlayerBarViewTest : public kit::testing::KitTest {
protected:
    PlayerBarViewTest() {
        auto owned = std::make_unique<FakeAudioPlayer>();
        engine = owned.get();
        player = std::make_unique<MeetingPlayer>(queue, std::move(owned));
        std::ofstream(folder.path() / "me.caf") << "x";
    }
    FakeAudioPlayer* engine;
    std::unique_ptr<MeetingPlayer> player;
    testing::TempDir folder;
};

TEST_F(PlayerBarViewTest, WhileRecordingOnlyPlayIsOffAndTheLanesStillSeek) {
    player->load(folder.path());
    engine->completeLoad(100);
    show([this] {
        // The closing false is what switches the play button off; the speed button must keep
        // working regardless.
        return kit::View(PlayerBar{player.get(), {line(1, 0, 10, "me"), line(2, 10, 20, "others")}, 100, {}, {30}, false});
    }, {900, 100});
    auto play = find(Query::label("Відтворити"));
    EXPECT_FALSE(play.isEnabled());
    EXPECT_EQ(play.opacity(), 0.4);
    EXPECT_EQ(play.help(), "Під час запису відтворення вимкнене, щоб звук не потрапив у запис");
    EXPECT_FALSE(play.press());
    const kit::Rect lanes = frame("lanes");
    EXPECT_GE(lanes.width(), 160);
    EXPECT_TRUE(tree->find(Query::text("Співрозмовники")));  // wide enough for the labels
    EXPECT_TRUE(find(Query::label("Швидкість 1×")).press());
    tree->update();
    EXPECT_TRUE(tree->find(Query::label("Швидкість 1,5×")));
    // The meeting's 100 s are shown as 1:40.
    EXPECT_TRUE(tree->find(Query::text("0:00 / 1:40")));
}

// The lanes inside the bar, beside the play button and the labels: a click
// seeks to its place, a drag follows the pointer, and the ends clamp.
TEST_F(PlayerBarViewTest, ClickingAndDraggingTheLanesInsideTheBarSeeks) {
    player->load(folder.path());
    engine->completeLoad(100);
    show([this] {
        return kit::View(PlayerBar{player.get(), {line(1, 0, 10, "me"), line(2, 10, 20, "others")}, 100, {}, {}, true});
    }, {900, 100});
    const kit::Rect lanes = frame("lanes");
    ASSERT_GE(lanes.width(), 160);
    // Turns a share of the lanes' width into a point, so that with a 100 s meeting the share times
    // 100 is the expected time.
    const auto at = [&](double fraction) { return kit::Point{lanes.minX() + lanes.width() * fraction, lanes.midY()}; };
    tree->click(at(0.25));
    ASSERT_EQ(engine->seeks().size(), 1u);
    EXPECT_NEAR(engine->seeks().back(), 25, 0.01);

    tree->pointerDown(at(0.5));
    tree->pointerMove(at(0.75));
    tree->pointerMove({lanes.maxX() + 300, lanes.midY()});
    tree->pointerUp({lanes.maxX() + 300, lanes.midY()});
    // Pressing and both moves each seek, after the one from the click. The check allows more than
    // four because releasing the pointer may seek once again.
    ASSERT_GE(engine->seeks().size(), 4u);
    EXPECT_NEAR(engine->seeks()[1], 50, 0.01);
    EXPECT_NEAR(engine->seeks()[2], 75, 0.01);
    EXPECT_NEAR(engine->seeks().back(), 100, 0.01) << "past the end: the end";
    // The upper lane's and the lower lane's rows both take the click.
    for (double y : {lanes.minY() + 2, lanes.maxY() - 2}) {
        // Both heights share the same horizontal place, so each has to give 10 s whichever lane is
        // hit.
        tree->click({at(0.1).x, y});
        EXPECT_NEAR(engine->seeks().back(), 10, 0.01) << y;
    }
}

TEST_F(PlayerBarViewTest, NarrowLanesDropTheLabels) {
    // The labels take 112 points and the lanes need at least 160, so 272 is the narrowest width
    // with room for both. At 271 the labels go and the lanes get the full width.
    for (auto [width, labelled] : std::vector<std::pair<double, bool>>{{272, true}, {271, false}}) {
        double sought = -1;
        show([&] { return kit::View(TrackLanes{{}, 100, 0, {}, {}, [&](double t) { sought = t; }}); }, {width, 100});
        EXPECT_EQ(tree->find(Query::text("Співрозмовники")).has_value(), labelled) << width;
        const kit::Rect lanes = frame("lanes");
        EXPECT_EQ(lanes.width(), labelled ? 160 : 271);
        tree->click({lanes.minX() + lanes.width() / 2, lanes.midY()});
        // The middle means 50 s in both layouts, so seeking has to be measured from the lanes' own
        // left edge and not from the view's.
        EXPECT_NEAR(sought, 50, 0.01);
    }
}

// Shows the whole page, which makes its own player through makeAudioPlayer. Tests must therefore
// look at detailEngine; the inherited engine belongs to a player the page does not use. What is
// reused from the base is the folder with its track file.
class MeetingDetailTest : public PlayerBarViewTest {
protected:
    void showDetail() {
        meeting.title = "Зустріч";
        meeting.stage = ProcessingStage::ready;
        meeting.segments = {line(3, 5, 8, "me", "перший"), line(7, 40, 44, "others", "сьомий")};
        MeetingSummary summary;
        // The first point has two source lines, named out of time order; the second names an id
        // that no line has.
        summary.decisions = {focusPoint, point("Без джерел", {99})};
        meeting.summary = summary;
        show([this] {
            return kit::View(MeetingDetail{.meeting = meeting,
                                           .folder = folder.path(),
                                           .makeAudioPlayer =
                                               [this] {
                                                   auto owned = std::make_unique<FakeAudioPlayer>();
                                                   detailEngine = owned.get();
                                                   return owned;
                                               },
                                           .pasteboard = &pasteboard});
        }, {1000, 700});
        ASSERT_NE(detailEngine, nullptr);
        ASSERT_EQ(detailEngine->loads().size(), 1u);
        // Showing the page has already started the load. Completing it and updating is what brings
        // the player bar into the tree.
        detailEngine->completeLoad(60);
        tree->update();
    }
    Meeting meeting;
    SummaryPoint focusPoint = point("Вирішили", {7, 3});
    FakePasteboard pasteboard;
    FakeAudioPlayer* detailEngine = nullptr;
};

TEST_F(MeetingDetailTest, APointPlaysFromItsFirstNamedLineAndShowsItInTheConversation) {
    showDetail();
    EXPECT_TRUE(tree->find(Query::label("Відтворити")));  // the bar, once ready
    ASSERT_TRUE(find(Query::label("Прослухати з 0:40")).press());
    tree->update();
    EXPECT_TRUE(detailEngine->isPlaying());
    EXPECT_EQ(detailEngine->currentTime(), 40);
    ASSERT_TRUE(find(Query::text("Показати в розмові")).press());
    // Whatever the press has put on the queue runs before the page is rebuilt and read.
    queue.drain();
    tree->update();
    EXPECT_TRUE(tree->find(Query::text("сьомий")));
    EXPECT_FALSE(tree->find(Query::text("Показати в розмові")));
    // Tapping the focused point again clears it and pauses.
    ASSERT_TRUE(find(Query::text("Підсумок")).press());
    tree->update();
    // The focus has outlived the trip to the other tab, so the button still carries its hiding
    // label.
    ASSERT_TRUE(find(Query::label("Сховати репліки")).press());
    tree->update();
    EXPECT_FALSE(detailEngine->isPlaying());
    EXPECT_FALSE(tree->find(Query::label("Сховати репліки")));
}

TEST_F(MeetingDetailTest, APointWithoutLinesIsFocusedWithoutPlaybackAndTheConversationTabCounts) {
    showDetail();
    EXPECT_TRUE(tree->find(Query::text("Розмова · 2")));
    // The id 99 would read as 1:39 if it were taken for a time in seconds. With no matching line
    // there is no start to offer.
    EXPECT_FALSE(tree->find(Query::label("Прослухати з 1:39")));  // no lines: no time button
}

// The texts a user reads on the page can be selected, the page's headings
// and controls cannot; a selection leaves a line's time button to play.
TEST_F(MeetingDetailTest, TheTextsAUserReadsAreSelectableAndATimeButtonStillPlays) {
    showDetail();
    // Looks the text up anew at each call, so it works for whichever tab is on screen, provided
    // the text is there.
    const auto centre = [&](const std::string& text) {
        const kit::Rect f = find(Query::text(text)).frame();
        return kit::Point{f.midX(), f.midY()};
    };
    const struct {
        const char* text;
        bool selectable;
    } texts[] = {{"Зустріч", true}, {"Вирішили", true}, {"Без джерел", true}, {"Рішення", false}, {"Підсумок", false}};
    for (const auto& c : texts) EXPECT_EQ(tree->isSelectableText(centre(c.text)), c.selectable) << c.text;

    ASSERT_TRUE(find(Query::text("Розмова · 2")).press());
    tree->update();
    EXPECT_FALSE(tree->isSelectableText(centre("Я"))) << "the speaker's word is not the line's text";
    const kit::Rect text = find(Query::text("перший")).frame();
    // The drag starts one point inside the word and ends at its right edge, which has to cover all
    // its letters.
    tree->pointerDown({text.minX() + 1, text.midY()});
    tree->pointerMove({text.maxX(), text.midY()});
    tree->pointerUp({text.maxX(), text.midY()});
    EXPECT_EQ(tree->selectedText(), "перший");
    tree->click(centre("0:05"));
    tree->update();
    EXPECT_TRUE(detailEngine->isPlaying()) << "the line's time button played";
    EXPECT_EQ(detailEngine->currentTime(), 5);
    EXPECT_EQ(tree->selectedText(), std::nullopt);
}

TEST_F(MeetingDetailTest, ARecordingStageShowsTheWaitingText) {
    meeting.title = "Запис";
    meeting.stage = ProcessingStage::recording;
    // The meeting has neither lines nor a summary, and the engine's load is left unanswered: the
    // waiting text must not depend on any of them.
    show([this] {
        return kit::View(MeetingDetail{.meeting = meeting, .folder = folder.path(), .makeAudioPlayer = [] {
            return std::make_unique<FakeAudioPlayer>();
        }});
    });
    EXPECT_TRUE(tree->find(Query::text("Йде запис")));
}

}  // namespace
}  // namespace tovira
