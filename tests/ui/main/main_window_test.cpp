// The main window over real parts, as a view tree: its change rules, the
// dialogs of the meeting actions, the search field and the notice.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "main_window_fixture.h"
#include "ui/kit/kit.h"
#include "platform/fake/fake_audio_player.h"
#include "ui/main/notice_banner.h"
#include "ui/meeting/meeting_page.h"
#include "ui/main/waiting_meetings_resume.h"
#include "ui/kit/kit_fixture.h"

namespace tovira::testing {
namespace {

using kit::Query;
using Page = MeetingSelection::Page;

// Joins the gtest lifecycle to the window fixture, which supplies the harness, selection, actions,
// recorder and view tree used below. The tests keep one order: startQueue(), then the records that
// must exist beforehand, then show(), then a change of state followed by update(). The tree is
// read after the update, because a changed selection or action reaches it there.
class MainWindowTest : public ::testing::Test, public MainWindowFixture {
protected:
    // The harness creates the meeting, then the title and a single two-second segment are set on
    // the local copy and saved again, so the store holds them too. The returned value is a
    // snapshot: a later rename or deletion doesn't reach it, so tests use its id to read the
    // current record back.
    Meeting addReady(const std::string& title, const std::string& line = "Добрий день") {
        Meeting meeting = harness.addMeeting(ProcessingStage::ready);
        meeting.title = title;
        meeting.segments = {TranscriptSegment{.id = 1, .start = 0, .end = 2, .text = line}};
        harness.store.save(meeting);
        return meeting;
    }
    bool shows(const std::string& text) { return tree->find(Query::text(text)).has_value(); }
    // Connects before update(), since the request is emitted while the tree updates and a later
    // listener would miss it. If several alerts come up the last one is returned; with none the
    // result is empty, so callers assert on it before responding.
    std::optional<kit::AlertRequest> presented() {
        std::optional<kit::AlertRequest> last;
        alerts = tree->alertPresented.connect([&last](const kit::AlertRequest& request) { last = request; });
        update();
        return last;
    }
    Connection alerts;
};

TEST_F(MainWindowTest, TheFirstShowRunsNoRuleAndTheTodayPageFills) {
    startQueue();
    const Meeting older = addReady("Планування");
    const Meeting newer = addReady("Ретро");
    // The page is set without an id, a combination the window has to resolve on its first show.
    selection.setPage(Page::meeting);  // with no id: the today page
    show();
    // Two meetings exist, yet none is selected: the rule that falls back to the newest meeting
    // answers a change and must not run for the initial state.
    EXPECT_EQ(selection.id().get(), std::nullopt);
    EXPECT_TRUE(shows("Готові до дзвінка"));
    // The same screen holds two kinds of identifiers: "meeting." plus the id for a sidebar row,
    // "card." plus the id for a card on the today page.
    EXPECT_TRUE(tree->find(Query::identifier("meeting." + older.id.text())));
    EXPECT_TRUE(tree->find(Query::identifier("card." + newer.id.text())));
    EXPECT_TRUE(shows("Моделі ще не завантажені"));
    EXPECT_TRUE(shows("Підготуйте Tovira")) << "the banner while the models are not ready";
}

TEST_F(MainWindowTest, AMeetingThatVanishesGivesWayToTheNewestThenToToday) {
    startQueue();
    // The order of creation matters: b is added last, so it is the newest and the expected
    // fallback once a is gone.
    const Meeting a = addReady("Перша");
    const Meeting b = addReady("Друга");
    show();
    selection.setID(a.id);
    update();
    EXPECT_EQ(selection.page().get(), Page::meeting);
    // Deletion takes two steps: setDeleting() names the meeting and confirmDelete() acts on it.
    // Calling both directly skips the dialog's button, and the update that follows lets the window
    // notice that the selected id no longer exists.
    actions->setDeleting(a.id);
    actions->confirmDelete();
    update();
    EXPECT_EQ(selection.id().get(), b.id);
    EXPECT_EQ(selection.page().get(), Page::meeting);
    // Now the last meeting goes. With nothing left to fall back to, the id must be cleared and the
    // page must change as well, or the detail column would point at a meeting that isn't there.
    actions->setDeleting(b.id);
    actions->confirmDelete();
    update();
    EXPECT_EQ(selection.id().get(), std::nullopt);
    EXPECT_EQ(selection.page().get(), Page::today);
    EXPECT_TRUE(shows("Ще немає записів"));
}

TEST_F(MainWindowTest, ARecordingThatStartsShowsItsMeeting) {
    startQueue();
    addReady("Стара");
    // Starting from the dictations page with an older meeting in the list means both the page and
    // the id have to change for the checks below to pass.
    selection.setPage(Page::dictations);
    show();
    // The start completes through work posted to the main queue, so the loop pumps that queue
    // until isStarting() drops. Only then are isRecording() and the meeting's id worth checking.
    recorder.start();
    while (recorder.isStarting().get()) ASSERT_TRUE(harness.main.waitForPosted(10));
    ASSERT_TRUE(recorder.isRecording()) << recorder.errorText()->value_or("");
    update();
    EXPECT_EQ(selection.id().get(), recorder.meetingID().get());
    EXPECT_EQ(selection.page().get(), Page::meeting);
    EXPECT_TRUE(tree->find(Query::text("Йде запис"))) << "the recording row";
    recorder.stop();
}

// The recorder names the previous recording until the new start has saved
// its meeting, past the permission prompt held here.
TEST_F(MainWindowTest, WhileANewStartWaitsThePreviousMeetingStaysListedAndNothingOpensIt) {
    startQueue();
    show();
    // A first complete recording, made only to leave the recorder naming a finished meeting.
    recorder.start();
    ASSERT_TRUE(harness.runUntil([&] { return !recorder.isStarting().get(); }));
    ASSERT_TRUE(recorder.isRecording()) << recorder.errorText()->value_or("");
    // Copied by value, because meetingID() will name another meeting once the second start gets
    // through.
    const Uuid previous = *recorder.meetingID().get();
    // Gives the recording a length of five seconds; the harness clock moves only when told to.
    harness.clock.advance(5);
    recorder.stop();
    // The stop is finished asynchronously. Going on before the stage has left recording would mix
    // the end of this meeting with the start of the next.
    ASSERT_TRUE(harness.runUntil([&] { return harness.meeting(previous).stage != ProcessingStage::recording; }));
    update();
    // Leaves the first meeting's page, so that a wrong jump back to it during the second start
    // would show in page().
    selection.setPage(Page::today);
    update();

    system.preflight = 2;  // the other applications' sound not asked yet
    // Holds the permission request open until answer() is called, which stretches the short moment
    // between start and saved meeting for as long as the checks need.
    system.answersAtOnce = false;
    recorder.start();
    ASSERT_TRUE(harness.runUntil([&] { return system.pendingRequests() == 1; }));
    update();
    // These two assertions pin the state under test: a start is under way while the recorder still
    // gives the previous id. Code that trusts meetingID() alone would take the old meeting for the
    // one being recorded.
    ASSERT_TRUE(recorder.isStarting().get());
    ASSERT_EQ(recorder.meetingID().get(), previous);
    EXPECT_TRUE(tree->find(Query::identifier("meeting." + previous.text()))) << "still listed";
    EXPECT_FALSE(tree->find(Query::identifier("recording"))) << "no row to open the previous meeting";
    EXPECT_EQ(selection.page().get(), Page::today);

    // Granting the permission lets the held start run on, save its meeting and replace the id.
    system.answer(true);
    ASSERT_TRUE(harness.runUntil([&] { return !recorder.isStarting().get(); }));
    ASSERT_TRUE(recorder.isRecording()) << recorder.errorText()->value_or("");
    update();
    // From here the recording row stands for the new meeting, which is therefore absent from the
    // ordinary rows, while the previous one keeps its own.
    const Uuid started = *recorder.meetingID().get();
    EXPECT_TRUE(tree->find(Query::identifier("meeting." + previous.text())));
    EXPECT_FALSE(tree->find(Query::identifier("meeting." + started.text()))) << "the new one is the row";
    EXPECT_TRUE(tree->find(Query::identifier("recording")));
    EXPECT_EQ(selection.id().get(), started);
    recorder.stop();
}

// The meeting page in the detail column, beside the sidebar and under the
// toolbar: its player bar's lanes take the pointer.
TEST_F(MainWindowTest, TheLanesOfTheMeetingPagesBarSeek) {
    startQueue();
    Meeting meeting = addReady("Планування");
    // The length and the speaker are added after addReady() has saved, so the meeting needs the
    // second save below before the page can see them.
    meeting.duration = 100;
    meeting.segments = {TranscriptSegment{.id = 1, .start = 0, .end = 10, .text = "Добрий день", .speaker = "me"}};
    harness.store.save(meeting);
    // The file only has to exist under the speaker's name in the meeting's folder. Its single byte
    // is never a real recording: the fake player is told its length by completeLoad().
    std::ofstream(harness.store.rootDirectory() / meeting.id.text() / "me.caf") << "x";
    // Stays null until a meeting page creates its player, which happens after the selection and
    // update below. The assertion there guards the calls that follow.
    FakeAudioPlayer* engine = nullptr;
    showMeetingPages(engine);
    show();
    selection.setID(meeting.id);
    update();
    ASSERT_NE(engine, nullptr);
    engine->completeLoad(100);
    update();
    const auto lanes = tree->find(Query::identifier("lanes"));
    ASSERT_TRUE(lanes);
    const kit::Rect frame = lanes->frame();
    // The click is given in the tree's coordinates, hence the lane's own left edge is added. At
    // 0.4 of the width of a 100-second recording the seek must land at 0.4 * 100 = 40 seconds.
    tree->click({frame.minX() + frame.width() * 0.4, frame.midY()});
    // Checked first because back() on an empty list is undefined.
    ASSERT_FALSE(engine->seeks().empty());
    EXPECT_NEAR(engine->seeks().back(), 40, 0.01);
}

// A stop whose save fails (a full disk): the window tells it at once, and
// the stopped meeting, still recording by its record, shows what it is.
TEST_F(MainWindowTest, AStopWhoseSaveFailsIsToldAndItsMeetingShowsItselfStopped) {
    startQueue();
    // The page gets the live recorder besides the stored meeting. The failed stop is known only to
    // the recorder, so a page built from the record alone would still show a running recording.
    // The factory is set before show() so the window's first page already comes from it.
    pageFactory = [&](const MeetingPageInputs& inputs) {
        return kit::View(MeetingDetail{.meeting = inputs.meeting,
                                       .folder = inputs.folder,
                                       .recorder = &recorder,
                                       .makeAudioPlayer = [] { return std::make_unique<FakeAudioPlayer>(); }});
    };
    show();
    recorder.start();
    ASSERT_TRUE(harness.runUntil([&] { return !recorder.isStarting().get(); }));
    ASSERT_TRUE(recorder.isRecording()) << recorder.errorText()->value_or("");
    const Uuid id = *recorder.meetingID().get();
    update();
    // 65 seconds, chosen just past a full minute; the duration check at the end relies on it.
    harness.clock.advance(65);
    // Switched on only after the start has saved its meeting, so the record exists and just the
    // save at the stop fails.
    harness.savesFail = true;
    recorder.stop();
    ASSERT_TRUE(harness.runUntil([&] { return recorder.saveError().get().has_value(); }));

    const auto failure = presented();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->alert.title, "Запис не збережено");
    ASSERT_TRUE(failure->alert.message);
    EXPECT_NE(failure->alert.message->find("Не вдалося зберегти зустріч."), std::string::npos);
    EXPECT_NE(failure->alert.message->find("відновить"), std::string::npos);
    // Answers with the first button and no text. Closing the alert must also clear the recorder's
    // error, or the same alert would be due again.
    failure->respond(0, "");
    update();
    EXPECT_EQ(recorder.saveError().get(), std::nullopt);

    // The page and the sidebar: stopped, its audio kept, to be repaired.
    EXPECT_EQ(harness.meeting(id).stage, ProcessingStage::recording);
    EXPECT_EQ(selection.id().get(), id);
    EXPECT_TRUE(shows("Запис зупинено, але не збережено"));
    // The reason comes from the recorder's memory of the unsaved stop, as the stored record has no
    // trace of it.
    EXPECT_TRUE(shows(recorder.unsavedStop(id)->reason));
    EXPECT_FALSE(shows("Йде запис"));
    // 65 seconds is a little over one minute and is shown as two, so a minute that has begun
    // counts as whole.
    EXPECT_TRUE(shows("2 хв")) << "the duration it was stopped at";
    const auto row = tree->find(Query::identifier("meeting." + id.text()));
    ASSERT_TRUE(row);
    // The sidebar must agree with the page: the row asks for attention and is neither recording
    // nor waiting for processing.
    EXPECT_NE(row->accessibilityLabel().find("Потрібна увага"), std::string::npos) << row->accessibilityLabel();
    EXPECT_FALSE(shows("Чекає на обробку"));
}

TEST_F(MainWindowTest, SaveInTheRenameDialogRenamesBeforeTheDismissalClearsIt) {
    startQueue();
    const Meeting meeting = addReady("Стара назва");
    show();
    // The new title is filled in before setRenaming(), as setting the id is what brings the dialog
    // up.
    actions->setNewTitle(meeting.title);
    actions->setRenaming(meeting.id);
    const auto rename = presented();
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->alert.title, "Перейменувати зустріч");
    ASSERT_TRUE(rename->alert.textField);
    // The text carries spaces at both ends and a line break. The stored title must be trimmed to
    // the words between them, with the inner space kept.
    rename->respond(0, "  Нова назва \n");
    update();
    // Read back from the store, since the local meeting still has its old title.
    EXPECT_EQ(harness.store.meeting(meeting.id)->title, "Нова назва");
    EXPECT_EQ(actions->renaming().get(), std::nullopt);

    // The second dialog quotes the title, which shows that the rename has reached the window's own
    // list and not just the store.
    actions->setDeleting(meeting.id);
    const auto confirm = presented();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->alert.title, "Видалити «Нова назва»?");
    EXPECT_EQ(confirm->alert.message, "Аудіо, текст і підсумок зникнуть з цього комп'ютера.");
    confirm->respond(0, "");
    update();
    EXPECT_FALSE(harness.store.meeting(meeting.id));
    // Deleting removes the meeting's folder along with its record, as the dialog's message
    // promises.
    EXPECT_FALSE(std::filesystem::exists(harness.store.rootDirectory() / meeting.id.text()));
}

TEST_F(MainWindowTest, TheStoresRefusalReachesTheErrorAlert) {
    startQueue();
    // A meeting at the recording stage is one the store refuses to delete, so confirmDelete() has
    // an error to report.
    Meeting busy = harness.addMeeting(ProcessingStage::recording);
    show();
    actions->setDeleting(busy.id);
    actions->confirmDelete();
    const auto error = presented();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->alert.title, "Не вдалося");
    EXPECT_FALSE(error->alert.message->empty());
    error->respond(0, "");
    update();
    // Answering the alert clears the error text, while the meeting itself is left as it was.
    EXPECT_EQ(actions->errorText().get(), std::nullopt);
    EXPECT_TRUE(harness.store.meeting(busy.id));
}

TEST_F(MainWindowTest, TypingInTheSearchFieldFiltersTheSidebar) {
    startQueue();
    // The word searched for occurs only in this meeting's line, not in its title, so a match
    // proves that the text is searched as well.
    const Meeting budget = addReady("Бюджет", "рахуємо витрати");
    const Meeting retro = addReady("Ретро", "що вийшло");
    show();
    std::optional<kit::TextFieldInfo> search;
    for (const auto& field : tree->textFields()) {
        if (field.isSearch) search = field;
    }
    ASSERT_TRUE(search);
    EXPECT_EQ(search->placeholder, "Пошук у назвах і тексті");
    // Capitals against a lower-case line: the filter has to ignore case for Cyrillic too.
    tree->setText(search->id, "ВИТРАТИ");
    update();
    EXPECT_TRUE(tree->find(Query::identifier("meeting." + budget.id.text())));
    EXPECT_FALSE(tree->find(Query::identifier("meeting." + retro.id.text())));
    tree->setText(search->id, "нічого такого");
    update();
    EXPECT_TRUE(shows("Нічого не знайдено"));
}

TEST_F(MainWindowTest, TheContextMenuRevealsAndExportsTheMeeting) {
    startQueue();
    const Meeting meeting = addReady("План: Q1/Q2", "Почнімо з бюджету");
    const std::filesystem::path target = harness.home.path() / "export.md";
    std::vector<kit::SavePanelRequest> asked;
    kit::EnvironmentValues environment;
    // Stands in for the system's save dialog: it records what was asked and answers with a fixed
    // path at once.
    environment.runSavePanel = [&](const kit::SavePanelRequest& request) -> std::optional<std::string> {
        asked.push_back(request);
        return target.string();
    };
    // The environment goes in with the first show, so the export command finds the replaced panel
    // when it runs.
    show({1180, 780}, environment);
    std::optional<kit::MenuRequest> menu;
    Connection menus = tree->menuRequested.connect([&](const kit::MenuRequest& request) { menu = request; });
    const kit::Rect row = tree->find(Query::identifier("meeting." + meeting.id.text()))->frame();
    // A secondary click at the row's centre opens the context menu, and the signal connected above
    // keeps the request so that items can be chosen later.
    tree->click({row.midX(), row.midY()}, kit::PointerButton::secondary);
    ASSERT_TRUE(menu);
    // The positions matter, because choose() takes an index path into these items: 0 renames, 1
    // reveals the folder, 2 exports, and 4 is the destructive one.
    ASSERT_EQ(menu->items.size(), 5u);
    EXPECT_EQ(menu->items[1].title, "Показати в теці");
    EXPECT_TRUE(menu->items[2].isEnabled);
    EXPECT_TRUE(menu->items[4].isDestructive);
    menu->choose({1});
    ASSERT_EQ(workspace.revealed.size(), 1u);
    EXPECT_EQ(workspace.revealed[0], harness.store.rootDirectory() / meeting.id.text());
    menu->choose({2});
    ASSERT_EQ(asked.size(), 1u);
    // The title "План: Q1/Q2" has two characters unfit for a file name. The colon and the slash
    // each become a hyphen, the space stays, and ".md" is added.
    EXPECT_EQ(asked[0].suggestedName, "План- Q1-Q2.md");
    std::ifstream file(target);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("## Розмова"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Почнімо з бюджету"), std::string::npos) << text.str();
    menu->choose({0});
    const auto rename = presented();
    ASSERT_TRUE(rename) << "the rename item opens its dialog";
    EXPECT_EQ(rename->alert.title, "Перейменувати зустріч");
    std::vector<std::uint64_t> dismissed;
    // Listens from after the dialog is up. Two more updates give the tree a chance to drop it,
    // which would happen if the renaming id were cleared when the menu closed.
    Connection dismissals = tree->alertDismissed.connect([&](std::uint64_t id) { dismissed.push_back(id); });
    update();
    update();
    EXPECT_TRUE(dismissed.empty()) << "the dialog stays up";
}

TEST_F(MainWindowTest, WaitingMeetingsAreQueuedWhenTheModelsAreReadyAtLaunch) {
    // Both models are in place before the queue starts, so their readiness never changes while the
    // window is shown.
    harness.install(ProcessingHarness::speechID);
    harness.install(ProcessingHarness::summaryID);
    startQueue();
    const Meeting waiting = harness.addMeeting(ProcessingStage::waitingForSpeechModel);
    show();
    update();
    EXPECT_EQ(harness.processor->currentID().get(), std::nullopt)
        << "the window's own rule waits for a change, and the queue skips waiting meetings at launch";
    // Constructing it is enough: the waiting meeting is the current one on the very next line,
    // with no update or queue run between.
    WaitingMeetingsResume resume(*harness.models, *harness.processor);
    EXPECT_EQ(harness.processor->currentID().get(), waiting.id);
    ASSERT_TRUE(harness.runUntilIdle());
    EXPECT_EQ(harness.meeting(waiting.id).stage, ProcessingStage::ready);
}

// Shows the banner alone over an observable notice and drives time by hand through the kit's
// queue, so the three seconds pass without real waiting.
class NoticeBannerTest : public kit::testing::KitTest {
protected:
    void showNotice() {
        // The builder reads the notice anew at each build. The banner also gets a way to read the
        // current value later, because the notice may have been replaced by the time its wait
        // ends, and a way to clear it.
        show([this] {
            return kit::View(NoticeBanner{.notice = notice.get(),
                                          .current = [this] { return notice.get(); },
                                          .clear = [this] { notice.set(std::nullopt); }});
        });
        // The tree doesn't know the observable, so each change has to mark it for a rebuild.
        watch = notice.observe([this](const std::optional<std::string>&) { tree->setNeedsBuild(); });
    }
    void set(std::optional<std::string> text) {
        notice.set(std::move(text));
        tree->update();
    }
    Observable<std::optional<std::string>> notice;
    Connection watch;
};

TEST_F(NoticeBannerTest, ANoticeThatReplacesAnotherKeepsItsOwnThreeSeconds) {
    showNotice();
    set("Запис на 2 с не збережено: надто короткий");
    queue.advance(1);
    set("Запис на 1 с не збережено: надто короткий");
    EXPECT_EQ(notice.get(), "Запис на 1 с не збережено: надто короткий") << "the first wait's end left it";
    // The clock is now at 3.5 seconds. The first notice's wait would have ended at 3, but the
    // second was set at 1 and lasts until 4, so it must still be there.
    queue.advance(2.5);
    EXPECT_TRUE(notice.get().has_value());
    // At 4.1 seconds the second notice has had its own three seconds and is cleared.
    queue.advance(0.6);
    EXPECT_EQ(notice.get(), std::nullopt);
}

TEST_F(NoticeBannerTest, TheNoticeGoesWithTheWindowsContent) {
    showNotice();
    set("Запис на 2 с не збережено: надто короткий");
    // Dropped before the tree, because its observer calls into the tree, and the notice is cleared
    // while the tree is being torn down.
    watch = Connection();
    // No time has passed, so the notice is cleared by the banner's removal and not by its wait.
    tree.reset();
    EXPECT_EQ(notice.get(), std::nullopt);
}

}  // namespace
}  // namespace tovira::testing
