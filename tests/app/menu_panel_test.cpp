/*
 * Checks the menu panel from both sides: how its value is worked out, and how that value is drawn
 * and answers the user. The first tests pass sources, a moment and a calendar to makeMenuPanel or
 * its helpers and compare the resulting fields. The view tests fill a panel by hand, draw it in
 * the fixture's tree, find rows by their text and read the actions that came out of it. Texts that
 * revert after a while depend on the fixture's queue, so a test must advance the queue and then
 * update the tree before looking.
 */
#include "app/menu_panel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/kit/accessibility_reach.h"
#include "ui/kit/kit_fixture.h"

namespace tovira {
namespace {

using Recording = MenuPanel::Recording;
using Dictation = MenuPanel::Dictation;
using kit::Query;

// A fixed locale and time zone keep the weekday names, dates and day boundaries the same on every
// machine.
const Calendar calendar{"uk_UA", "UTC"};

// A moment in December 2026, where the 16th is a Wednesday; the weekday names expected below rest
// on that.
Date at(int day, int hour, int minute) { return calendar.date({.year = 2026, .month = 12, .day = day, .hour = hour, .minute = minute}); }

// `spoken` adds one segment, which is what makes a meeting worth copying; the others have a title
// and a time only.
Meeting meeting(const std::string& title, Date createdAt, bool spoken = false) {
    Meeting made;
    made.id = Uuid::random();
    made.title = title;
    made.createdAt = createdAt;
    if (spoken) made.segments.push_back({.id = 1, .start = 0, .end = 1, .text = "Привіт"});
    return made;
}

TEST(MakeMenuPanelTest, RecordingStateAndTheCallSeenWhileIdle) {
    const Date now = at(16, 10, 0);
    const DetectedCall inApp{.id = 1, .app = "zoom", .appName = "Zoom"};
    const DetectedCall inBrowser{.id = 2, .app = "firefox", .appName = "Firefox", .isBrowser = true};
    // Still a browser call, but with a known service: the service's name has to win over the
    // general words for a browser.
    DetectedCall onSite = inBrowser;
    onSite.service = "Google Meet";
    struct Row {
        MenuPanelSources sources;
        Recording recording;
        std::optional<std::string> call;
    };
    // The call is named only while nothing records or starts. With the same Zoom call seen, the
    // idle row gives "у Zoom", while the starting and recording rows give none.
    const std::vector<Row> rows{
        {{}, Recording::idle(), std::nullopt},
        {{.current = inApp}, Recording::idle(), "у Zoom"},
        {{.current = inBrowser}, Recording::idle(), "у браузері"},
        {{.current = onSite}, Recording::idle(), "у Google Meet"},
        {{.isStarting = true, .current = inApp}, Recording::starting(), std::nullopt},
        {{.startedAt = now, .current = inApp}, Recording::recording(now), std::nullopt},
        // A start time wins over a start under way.
        {{.startedAt = now, .isStarting = true}, Recording::recording(now), std::nullopt},
    };
    for (const Row& row : rows) {
        const MenuPanel panel = makeMenuPanel(row.sources, now, calendar);
        EXPECT_EQ(panel.recording, row.recording);
        EXPECT_EQ(panel.call, row.call);
    }
}

TEST(MakeMenuPanelTest, DictationFollowsTheSwitchThenTheTrust) {
    struct Row {
        bool enabled, trusted, option;
        Dictation dictation;
    };
    // The switch is asked first, so a dictation that is off stays off whatever the trust. The
    // trust comes next, and the choice of key matters only once both hold: false names the right
    // Ctrl, true the right Alt.
    const std::vector<Row> rows{
        {false, true, false, Dictation::off()},
        {false, false, true, Dictation::off()},
        {true, false, false, Dictation::needsPermission()},
        {true, false, true, Dictation::needsPermission()},
        {true, true, false, Dictation::ready("правий Ctrl")},
        {true, true, true, Dictation::ready("правий Alt")},
    };
    for (const Row& row : rows) {
        const MenuPanelSources sources{
            .dictationEnabled = row.enabled, .dictationTrusted = row.trusted, .dictationKeyIsOption = row.option};
        EXPECT_EQ(makeMenuPanel(sources, at(16, 10, 0), calendar).dictation, row.dictation);
    }
}

TEST(MakeMenuPanelTest, RecentMeetingsLeaveOutTheOneBeingRecorded) {
    const Date now = at(16, 10, 0);
    // Four meetings, newest first, for a list that shows three: leaving one out has to bring the
    // fourth in rather than shorten the list.
    const std::vector<Meeting> meetings{meeting("Четверта", at(16, 9, 0)), meeting("Третя", at(16, 8, 0)),
                                        meeting("Друга", at(16, 7, 0)), meeting("Перша", at(16, 6, 0))};
    const auto titles = [&](const MenuPanelSources& sources) {
        std::vector<std::string> found;
        for (const auto& recent : makeMenuPanel(sources, now, calendar).recent) found.push_back(recent.title);
        return found;
    };
    EXPECT_EQ(titles({.meetings = &meetings}), (std::vector<std::string>{"Четверта", "Третя", "Друга"}));
    // The start time makes this a recording in progress, so the meeting with its id is dropped and
    // "Перша" moves up into the third place.
    EXPECT_EQ(titles({.startedAt = now, .meetingID = meetings[0].id, .meetings = &meetings}),
              (std::vector<std::string>{"Третя", "Друга", "Перша"}));
    // The last recording's id is not left out once nothing records.
    EXPECT_EQ(titles({.meetingID = meetings[0].id, .meetings = &meetings}),
              (std::vector<std::string>{"Четверта", "Третя", "Друга"}));
}

TEST(MakeMenuPanelTest, RecentTimesFollowTheDay) {
    // Ten past midnight shows that calendar days count, not hours passed: a meeting five minutes
    // ago has a time, and one twenty minutes ago, at 23:50, is already yesterday's. Three days
    // back gives the weekday, and nine days back gives the date.
    const Date now = at(16, 0, 10);
    EXPECT_EQ(recentWhen(at(16, 0, 5), now, calendar), "00:05");
    EXPECT_EQ(recentWhen(at(15, 23, 50), now, calendar), "Вчора");
    EXPECT_EQ(recentWhen(at(13, 9, 0), now, calendar), "Нд");
    EXPECT_EQ(recentWhen(at(7, 9, 0), now, calendar), "7 груд.");
    // A meeting dated in the future names its weekday.
    EXPECT_EQ(recentWhen(at(18, 9, 0), now, calendar), "Пт");
}

TEST(MakeMenuPanelTest, TheLastMeetingToCopyIsTheNewestWithAConversation) {
    const std::vector<Meeting> silent{meeting("Без мови", at(16, 9, 0))};
    EXPECT_FALSE(makeMenuPanel({.meetings = &silent}, at(16, 10, 0), calendar).canCopyLast);
    // The newest meeting is silent, so both the flag and the pick have to look past it to the
    // older one with speech.
    const std::vector<Meeting> mixed{meeting("Нова", at(16, 9, 0)), meeting("Стара", at(15, 9, 0), true)};
    EXPECT_TRUE(makeMenuPanel({.meetings = &mixed}, at(16, 10, 0), calendar).canCopyLast);
    EXPECT_EQ(lastMeetingForCopy(mixed)->title, "Стара");
}

// Draws a panel value in the kit's tree and gathers the actions it sends. A test calls show with
// the fields it cares about, then presses or clicks and reads `acts`; calling show again draws a
// new panel, while `acts` keeps what came before until the test clears it.
class MenuPanelViewTest : public kit::testing::KitTest {
protected:
    void show(MenuPanel value) {
        // Replaces any handler the caller set, so that each action ends up in `acts`.
        value.act = [this](const MenuPanel::Action& action) { acts.push_back(action); };
        panel = std::make_shared<MenuPanel>(std::move(value));
        // The builder holds its own share of the panel, so the value it draws from stays alive
        // even after `panel` is pointed at another.
        KitTest::show([panel = panel] { return kit::View(*panel); }, {316, 800});
    }
    // The texts in the order the tree finds them, so comparing the whole list checks the order of
    // the rows as well as their presence.
    std::vector<std::string> texts() {
        std::vector<std::string> found;
        for (const kit::NodeRef& node : tree->findAll(Query::kind("text"))) found.push_back(node.text());
        return found;
    }
    bool has(const std::string& text) { return tree->find(Query::text(text)).has_value(); }
    void press(const std::string& text) {
        // A failed ASSERT returns from this helper alone: it spares the press on a missing row,
        // but the calling test goes on.
        ASSERT_TRUE(has(text)) << text;
        EXPECT_TRUE(find(Query::text(text)).press()) << text;
        // The press may change the row's own text, and the checks that follow read the updated
        // tree.
        tree->update();
    }

    std::shared_ptr<MenuPanel> panel;
    std::vector<MenuPanel::Action> acts;
};

// A screen reader reaches every control and marked view of the panel, idle
// and recording, with a problem, dictation waiting for its permission and
// recent meetings.
TEST_F(MenuPanelViewTest, EveryMarkedViewReachesTheReader) {
    show({.recent = {{Uuid::random(), "Планування", "10:00"}}, .canCopyLast = true, .update = "0.2.0"});
    EXPECT_EQ(kit::testing::joinedLines(kit::testing::unreachedByReader(*tree)), "") << "idle";
    show({.recording = Recording::recording(clock.now()),
          .problems = {RecordingProblem::microphoneSilent},
          .dictation = MenuPanel::Dictation::needsPermission()});
    EXPECT_EQ(kit::testing::joinedLines(kit::testing::unreachedByReader(*tree)), "") << "recording";
}

TEST_F(MenuPanelViewTest, IdleShowsTheRecordRowAndTheApplicationRows) {
    show({});
    // The complete list for an empty panel: a heading or row for recent meetings, copying or an
    // update would appear here as an extra text. Each shortcut is a text of its own, right after
    // its row's title.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Записати зустріч", "Ctrl+R", "Відкрити Tovira", "Ctrl+O",
                                                 "Налаштування…", "Ctrl+,", "Надіслати відгук…", "Вийти з Tovira",
                                                 "Ctrl+Q"}));
    press("Записати зустріч");
    press("Вийти з Tovira");
    EXPECT_EQ(acts, (std::vector<MenuPanel::Action>{{MenuPanel::Action::Kind::record}, {MenuPanel::Action::Kind::quit}}));
}

TEST_F(MenuPanelViewTest, ACallSeenNamesTheRecordRow) {
    show({.call = "у браузері"});
    EXPECT_TRUE(has("Дзвінок у браузері — записати"));
}

TEST_F(MenuPanelViewTest, StartingShowsTheStatusAndTheNoticeButNoStopOrMark) {
    // The notice can be sent before the recording has begun, but stopping and marking a moment
    // have nothing to act on yet.
    show({.recording = Recording::starting()});
    EXPECT_TRUE(has("Вмикаємо запис…"));
    EXPECT_TRUE(has("Мікрофон і звук інших програм"));
    EXPECT_TRUE(has("Повідомити про запис"));
    EXPECT_FALSE(has("Зупинити запис"));
    EXPECT_FALSE(has("Позначити момент"));
}

TEST_F(MenuPanelViewTest, RecordingNamesTheFirstProblemAndListsEach) {
    // Two problems at once: the heading has room for the first, with a short text, and below it
    // each gets its full sentence.
    show({.recording = Recording::recording(clock.now()),
          .problems = {RecordingProblem::microphoneSilent, RecordingProblem::othersNotAllowed}});
    EXPECT_TRUE(has("⚠︎ Мікрофон не чути"));
    EXPECT_TRUE(has("Мікрофон не чути: він вимкнений або Tovira не має до нього доступу."));
    EXPECT_TRUE(has("Співрозмовники не записуються: Tovira не має дозволу на звук інших застосунків."));
    // Only one of the two problems offers the button, and the press shows that it leads to the
    // permission for the other applications' sound.
    EXPECT_EQ(tree->findAll(Query::text("Відкрити налаштування")).size(), 1u);
    press("Відкрити налаштування");
    EXPECT_EQ(acts.back().kind, MenuPanel::Action::Kind::allowOthers);
    press("Зупинити запис");
    EXPECT_EQ(acts.back().kind, MenuPanel::Action::Kind::stop);
}

TEST_F(MenuPanelViewTest, TheSubtitleNamesTheCallApplication) {
    // Without a known application the subtitle starts with a capital; with one, the name comes
    // first and the rest follows in lower case.
    show({.recording = Recording::recording(clock.now())});
    EXPECT_TRUE(has("Пишуться обидві доріжки"));
    show({.recording = Recording::recording(clock.now()), .callApp = "Zoom"});
    EXPECT_TRUE(has("Zoom · пишуться обидві доріжки"));
}

TEST_F(MenuPanelViewTest, FeedbackTextsRevertTwoSecondsAfterTheirLastChange) {
    MenuPanel value{.recording = Recording::recording(clock.now()), .canCopyLast = true};
    // A fixed position in place of a running clock: 67 seconds has to read as 1:07.
    value.mark = [] { return std::optional<double>(67); };
    show(std::move(value));

    press("Позначити момент");
    EXPECT_TRUE(has("Позначено · 1:07"));
    press("Повідомити про запис");
    EXPECT_EQ(acts.back(), MenuPanel::Action::notify(CallNotice::ukrainian));
    EXPECT_TRUE(has("Скопійовано"));
    // One second into both waits. Pressing EN now changes the notice's text, so its two seconds
    // count from here, to second 3, while the mark's still end at second 2.
    queue.advance(1);
    tree->update();
    press("EN");
    EXPECT_TRUE(has("Скопійовано англійською"));
    // The total is now 2.1 seconds: the mark's text has gone back, and the English notice has 0.9
    // left.
    queue.advance(1.1);
    tree->update();
    EXPECT_TRUE(has("Позначити момент"));
    EXPECT_TRUE(has("Скопійовано англійською"));
    // The same language again starts no new wait.
    press("EN");
    // The total is 3.1 seconds, past the notice's end at 3. Had the second press of EN begun a new
    // wait, the text would stay until 4.1 and this check would fail.
    queue.advance(1);
    tree->update();
    EXPECT_TRUE(has("Повідомити про запис"));

    press("Скопіювати останню для Claude");
    EXPECT_TRUE(has("Скопійовано"));
    // Exactly two seconds are enough: the text is back at the limit itself, not only after it.
    queue.advance(2);
    tree->update();
    EXPECT_TRUE(has("Скопіювати останню для Claude"));
}

TEST_F(MenuPanelViewTest, RecentMeetingsTheUpdateAndDictation) {
    const Uuid id = Uuid::random();
    show({.dictation = Dictation::ready("правий ⌥"),
          .recent = {{id, "Дуже довга назва зустрічі, що не вміщається в один рядок панелі", "14:05"}},
          .update = "1.2"});
    EXPECT_TRUE(has("Останні"));
    EXPECT_TRUE(has("14:05"));
    EXPECT_TRUE(has("Tovira 1.2"));
    EXPECT_TRUE(has("утримуйте правий ⌥"));
    // A long title is shortened; the time stays whole at the right.
    const kit::Rect time = find(Query::text("14:05")).frame();
    // Found by the full title: shortening affects what is drawn, while the node still answers to
    // its whole text.
    const kit::Rect title = find(Query::text("Дуже довга назва зустрічі, що не вміщається в один рядок панелі")).frame();
    // As wide as the measurer makes the whole string, so none of the time was cut to make room for
    // the title.
    EXPECT_EQ(time.width(), measurer.width("14:05", kit::Font::system(13), false));
    // The right edge may reach 298 in a tree 316 wide, so the time keeps clear of the panel's
    // edge.
    EXPECT_LE(time.maxX(), 8 + 300 - 10);
    EXPECT_LT(title.maxX(), time.minX());
    // Pressing the time opens the meeting just as the title would, so the action belongs to the
    // row and not to one of its texts.
    press("14:05");
    EXPECT_EQ(acts.back(), MenuPanel::Action::open(id));
}

// Nothing on the desktop switches on what dictation lacks: the row asks why
// in this desktop's words and leads to where the answer is.
TEST_F(MenuPanelViewTest, DictationThatCannotWorkHereAsksWhy) {
    show({.dictation = Dictation::needsPermission()});
    // The wording that offers to allow dictation must be gone, since the row can only explain; its
    // action keeps the kind allowDictation.
    EXPECT_FALSE(has("Дозволити диктовку…"));
    press("Чому диктовка не працює…");
    EXPECT_EQ(acts.back(), MenuPanel::Action{MenuPanel::Action::Kind::allowDictation});
}

TEST_F(MenuPanelViewTest, EveryRowTakesTheClicksWhereItIsDrawn) {
    show({.recording = Recording::recording(clock.now())});
    const std::vector<std::pair<const char*, MenuPanel::Action>> rows{
        {"Зупинити запис", {MenuPanel::Action::Kind::stop}},
        {"Повідомити про запис", MenuPanel::Action::notify(CallNotice::ukrainian)},
        {"EN", MenuPanel::Action::notify(CallNotice::english)},
        {"Відкрити Tovira", {MenuPanel::Action::Kind::openApp}},
    };
    for (const auto& [title, action] : rows) {
        // Looked up on each turn, just before the click: an earlier click can change a row's text,
        // as the notice's does, and so move what stands beside it.
        const kit::Rect frame = find(Query::text(title)).frame();
        acts.clear();
        // A click at a point, unlike press, has to find its target by position, so a row covered
        // by another or laid out elsewhere would fail here.
        tree->click({frame.midX(), frame.midY()});
        tree->update();
        // The whole list is compared, so a click on EN must send the English notice alone, without
        // the Ukrainian one as well.
        EXPECT_EQ(acts, std::vector<MenuPanel::Action>{action}) << title;
    }
}

}  // namespace
}  // namespace tovira
