/*
 * Checks the recording panel first as plain text methods, then as a laid-out view tree, and last
 * as the part of the screen that follows a real recorder. The panel is a value: its state and
 * problems go in, and presses come out through its stop, mark and copy callbacks, which the
 * fixture wires to a counter, a settable answer and a fake pasteboard. Time moves just when a test
 * advances the manual main queue, so the labels that come back after some seconds can be checked
 * to a tenth of a second. After a change the tree has to be updated before its nodes are read.
 */
#include "ui/recording/recording_panel.h"

#include <gtest/gtest.h>

#include "base/localized.h"
#include "build_settings.h"
#include "platform/fake/fake_pasteboard.h"
#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/kit.h"
#include "ui/kit/view_tree.h"
#include "ui/recording/call_notice.h"
#include "ui/recording/recording_problem_text.h"
#include "ui/recording/recording_status.h"
#include "ui/recording/pill_fixture.h"

namespace tovira {
namespace {

using kit::Query;
using Problem = RecordingProblem;

// Also the moment at which the fixture's clock stands, so a panel recording since then has run for
// no time until a test advances it.
const Date started{800'000'000};

TEST(RecordingPanelTextTest, StatusSourcesAndProblemsFollowTheValues) {
    struct Case {
        RecordingPanel panel;
        const char* status;
        const char* microphone;
        const char* otherApps;
    };
    // The first two rows leave out the microphone's name and the call, and get the general names
    // of both sources. The third sets both: the call's application then appears in the status and
    // in the second source, and the device name goes before the word for microphone.
    const Case cases[] = {
        {{.state = RecordingPanel::State::starting()}, "Вмикаємо запис…", "Мікрофон", "Звук інших програм"},
        {{.state = RecordingPanel::State::recording(started)}, "Йде запис", "Мікрофон", "Звук інших програм"},
        {{.state = RecordingPanel::State::recording(started), .microphoneName = "USB Audio", .callApp = "Zoom"},
         "Запис · дзвінок у Zoom",
         "USB Audio · мікрофон",
         "звук Zoom"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.panel.statusText(), c.status);
        EXPECT_EQ(c.panel.microphoneSource(), c.microphone);
        EXPECT_EQ(c.panel.otherAppsSource(), c.otherApps);
    }

    // Two of these three belong to the other applications, yet otherAppsProblem() gives a single
    // one: othersNotAllowed, which also stands earlier in the list. The microphone's problem is
    // found independently of them.
    const RecordingPanel both{.problems = {Problem::microphoneSilent, Problem::othersNotAllowed, Problem::othersNotHeard}};
    EXPECT_EQ(both.microphoneProblem(), Problem::microphoneSilent);
    EXPECT_EQ(both.otherAppsProblem(), Problem::othersNotAllowed);
    const RecordingPanel none{.problems = {}};
    EXPECT_EQ(none.microphoneProblem(), std::nullopt);
    EXPECT_EQ(none.otherAppsProblem(), std::nullopt);

    // With nothing passed in, the footer depends on modelsReady alone. The test of the notice
    // below shows the other case, where a copied notice takes the footer's place for a while.
    EXPECT_EQ(RecordingPanel{.modelsReady = true}.footerText(std::nullopt),
              "Текст і підсумок з’являться приблизно за хвилину після зупинки");
    EXPECT_EQ(RecordingPanel{.modelsReady = false}.footerText(std::nullopt),
              "Текст і підсумок з’являться, щойно завантажаться моделі");
}

// Holds what a panel needs around it and records what its controls do. Members are destroyed in
// reverse order, so the tree goes before the queue, measurer and pasteboard it works with, and the
// override goes before the strings it was given.
class RecordingPanelTest : public ::testing::Test {
protected:
    // Replaces the callbacks of the panel it is given, so a test sets just the values to be drawn.
    // Each call builds a new tree and destroys the one before: a reference returned earlier is
    // dead after the next call, which is why tests look nodes up again or keep copies of frames.
    kit::ViewTree& show(RecordingPanel panel, kit::Size size = {1000, 900}) {
        panel.stop = [this] { ++stops; };
        panel.mark = [this] { return nextMark; };
        panel.copy = [this](CallNotice notice) { copyCallNotice(pasteboard, notice); };
        // The panel is captured by value because the tree builds the view again on later updates,
        // when this function's parameter no longer exists.
        tree = std::make_unique<kit::ViewTree>([panel] { return kit::View(panel); }, measurer, main);
        tree->setSize(size);
        tree->update();
        return *tree;
    }
    // Which of the two labels in one place shows.
    bool shows(const std::string& text) {
        // Finding the text is not enough: a hidden label can stay in the tree to keep its room,
        // with an opacity near zero. Hence the test of opacity, after an update that brings it up
        // to the current time.
        tree->update();
        const auto node = tree->find(Query::text(text));
        return node && node->opacity() > 0.01;
    }
    // A failed ASSERT leaves just this function, not the test that called it; the test goes on
    // with nothing pressed. The update afterwards lets the result of the press be read at once.
    void press(const std::string& identifier) {
        const auto button = tree->find(Query::identifier(identifier));
        ASSERT_TRUE(button) << identifier;
        button->press();
        tree->update();
    }
    void wait(double seconds) {
        main.advance(seconds);
        tree->update();
    }

    // The Linux wording of the texts that name keys.
    Localized strings{std::filesystem::path(buildSettings::resourceDirectory) / "strings", "", Logger(nullptr, "strings")};
    Localized::Override linuxWording{strings};
    ManualClock clock{started};
    ManualMainQueue main{clock};
    kit::FixedWidthTextMeasurer measurer;
    FakePasteboard pasteboard;
    std::unique_ptr<kit::ViewTree> tree;
    // What the panel's mark callback answers: the time of the mark in seconds, or nothing when the
    // mark was not kept. 75.4 seconds is shown as 1:15.
    std::optional<double> nextMark = 75.4;
    int stops = 0;
};

TEST_F(RecordingPanelTest, AFullDiskIsToldOnceAboveTheTracksBesideTheirOwnProblems) {
    show({.state = RecordingPanel::State::recording(started),
          .problems = {Problem::diskFull, Problem::microphoneSilent}});
    const auto banner = tree->find(Query::identifier("panel.diskFull"));
    ASSERT_TRUE(banner);
    const auto message = tree->find(Query::text(recordingProblemMessage(Problem::diskFull)));
    ASSERT_TRUE(message);
    EXPECT_TRUE(shows(recordingProblemMessage(Problem::microphoneSilent)));
    const auto microphoneCard = tree->find(Query::text("Я"));
    ASSERT_TRUE(microphoneCard);
    // Y grows downwards, so the banner's lower edge lying before the card's upper edge means that
    // the banner is above it.
    EXPECT_LT(banner->frame().maxY(), microphoneCard->frame().minY());

    // The microphone's problem stays and the full disk goes: the banner must leave the tree
    // altogether, not just turn transparent, so find() is used here and not shows().
    show({.state = RecordingPanel::State::recording(started), .problems = {Problem::microphoneSilent}});
    EXPECT_FALSE(tree->find(Query::identifier("panel.diskFull")));
}

// The microphone falls silent whenever the user does: its problem line comes
// and goes all through a call, and the controls must not move with it,
// beside a lasting problem of the other applications or none.
TEST_F(RecordingPanelTest, TheMicrophonesProblemLineComingAndGoingMovesNoControl) {
    const std::vector<std::optional<Problem>> microphone{std::nullopt, Problem::microphoneSilent,
                                                         Problem::microphoneStopped};
    // Twelve panels in all: two states of the other applications, two widths and three states of
    // the microphone. Positions are compared only within the three, since another width or a
    // lasting problem may rightly lay the panel out differently.
    for (const std::optional<Problem> others : {std::optional<Problem>(), std::optional(Problem::othersNotAllowed)}) {
        for (const kit::Size size : {kit::Size{1000, 900}, kit::Size{560, 900}}) {
            // Starts empty for each pair of width and lasting problem, so that no frame is
            // compared across layouts.
            std::optional<kit::Rect> first;
            for (const std::optional<Problem> problem : microphone) {
                SCOPED_TRACE(std::to_string(size.width) + " wide, " +
                             std::string(problem ? rawValue(*problem) : "no problem") + " beside " +
                             std::string(others ? rawValue(*others) : "nothing"));
                std::vector<Problem> problems;
                if (problem) problems.push_back(*problem);
                if (others) problems.push_back(*others);
                show({.state = RecordingPanel::State::recording(started), .problems = problems}, size);
                // The three controls, as one frame.
                kit::Rect controls = tree->find(Query::identifier("panel.mark"))->frame();
                for (const char* control : {"panel.notice", "panel.stop"}) {
                    controls = controls.united(tree->find(Query::identifier(control))->frame());
                }
                // On the first pass there is no earlier frame, and the controls are compared with
                // themselves. After that each pass is compared with the one before, so a chain of
                // equal pairs means that all three are equal.
                EXPECT_EQ(first.value_or(controls), controls);
                first = controls;
                // The room kept for a line is not there for the user.
                for (const Problem kept : {Problem::microphoneSilent, Problem::microphoneStopped}) {
                    // Both microphone messages are checked on each pass. With no problem, problem
                    // == kept is false for both, so neither may be visible; with one, just its own
                    // may.
                    EXPECT_EQ(shows(recordingProblemMessage(kept)), problem == kept) << rawValue(kept);
                }
            }
        }
    }
}

// Traced from the first press: the second comes at 1 s. At 2.5 s the first mark's two seconds are
// over, but the second's run until 3 s, so its label still shows. The last half second reaches
// exactly 3 s, and the usual label returns.
TEST_F(RecordingPanelTest, AMarkShowsItsTimeForTwoSecondsFromTheLatestMark) {
    show({.state = RecordingPanel::State::recording(started)});
    EXPECT_TRUE(shows("Позначити момент"));
    press("panel.mark");
    EXPECT_TRUE(shows("Позначено · 1:15"));
    EXPECT_FALSE(shows("Позначити момент"));
    wait(1);
    // 76.9 seconds must read 1:16: the time is cut to whole seconds, not rounded.
    nextMark = 76.9;
    press("panel.mark");
    EXPECT_TRUE(shows("Позначено · 1:16"));
    wait(1.5);
    EXPECT_TRUE(shows("Позначено · 1:16"));
    wait(0.5);
    EXPECT_TRUE(shows("Позначити момент"));

    // A mark that was not kept leaves the label as it is.
    nextMark = std::nullopt;
    press("panel.mark");
    EXPECT_TRUE(shows("Позначити момент"));
}

// The first copy is at 0 s and the English one at 3 s. At 8.9 s the first notice's six seconds are
// long over, yet the label stays, because the second copy started the count again; it goes at 9 s.
// The models are ready, so the footer that returns at the end is the one about a minute after the
// stop.
TEST_F(RecordingPanelTest, TheNoticeIsCopiedAloneAndTheEnglishOneStartsTheSixSecondsAgain) {
    show({.state = RecordingPanel::State::recording(started), .modelsReady = true});
    press("panel.notice");
    EXPECT_EQ(pasteboard.text(), callNoticeText(CallNotice::ukrainian));
    // One clear and then one write: the old contents go first, and the notice is the one thing put
    // in their place.
    EXPECT_EQ(pasteboard.calls, (std::vector<std::string>{"clear", "write"}));
    EXPECT_TRUE(shows("Скопійовано"));
    EXPECT_TRUE(tree->find(Query::text("Скопійовано: вставте в чат дзвінка.")));

    wait(3);
    // Pressed through its text, as the fixture's press() takes an identifier. Its help is read
    // before the press, while the node still belongs to the current build.
    const auto english = tree->find(Query::text("Англійською"));
    ASSERT_TRUE(english);
    EXPECT_EQ(english->help(), "Скопіювати той самий текст англійською");
    english->press();
    tree->update();
    EXPECT_EQ(pasteboard.text(), callNoticeText(CallNotice::english));
    EXPECT_TRUE(tree->find(Query::text("Скопійовано англійською: вставте в чат дзвінка.")));
    wait(5.9);
    EXPECT_TRUE(shows("Скопійовано"));
    wait(0.1);
    EXPECT_TRUE(shows("Повідомити про запис"));
    EXPECT_TRUE(tree->find(Query::text("Текст і підсумок з’являться приблизно за хвилину після зупинки")));
}

// The callbacks are wired as for a running recording, so it is the panel that must hold them back:
// a mark that went through would show 1:15 from nextMark, and a stop would raise the count.
TEST_F(RecordingPanelTest, WhileStartingOnlyTheNoticeWorks) {
    show({.state = RecordingPanel::State::starting()});
    EXPECT_TRUE(tree->find(Query::text("0:00")));
    EXPECT_TRUE(tree->find(Query::text("Вмикаємо запис…")));
    press("panel.mark");
    press("panel.stop");
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(shows("Позначити момент"));
    press("panel.notice");
    EXPECT_EQ(pasteboard.text(), callNoticeText(CallNotice::ukrainian));

    // Asks for the tooltip at the middle of a control, as a resting pointer would. The two
    // controls that do nothing yet must still explain themselves.
    auto tooltip = [&](const char* identifier) {
        const kit::Rect frame = tree->find(Query::identifier(identifier))->frame();
        return tree->tooltip({frame.midX(), frame.midY()});
    };
    EXPECT_EQ(tooltip("panel.stop"), "Зупинити запис (Ctrl+R)");
    EXPECT_EQ(tooltip("panel.mark"), "Позначити цей момент (Ctrl+B): після запису він буде на сторінці зустрічі");
}

TEST_F(RecordingPanelTest, TheControlsShareOneRowWhenTheyFitElseStopGoesBelow) {
    show({.state = RecordingPanel::State::recording(started)});
    // The frames are kept as values, so they can be compared after later calls of show() have
    // replaced the tree.
    const kit::Rect mark = tree->find(Query::identifier("panel.mark"))->frame();
    kit::Rect stop = tree->find(Query::identifier("panel.stop"))->frame();
    EXPECT_DOUBLE_EQ(stop.midY(), mark.midY());
    press("panel.stop");
    EXPECT_EQ(stops, 1);

    show({.state = RecordingPanel::State::recording(started)}, {560, 900});
    const kit::Rect narrowMark = tree->find(Query::identifier("panel.mark"))->frame();
    const kit::Rect notice = tree->find(Query::identifier("panel.notice"))->frame();
    stop = tree->find(Query::identifier("panel.stop"))->frame();
    EXPECT_DOUBLE_EQ(notice.midY(), narrowMark.midY());
    EXPECT_GT(stop.minY(), narrowMark.maxY());
    // 280 is half of the 560 points of width: on a row of its own, the stop control is centred.
    EXPECT_NEAR(stop.midX(), 280, 1);

    // In a wide window the panel keeps to 900 points, centred.
    show({.state = RecordingPanel::State::recording(started)}, {2000, 900});
    const auto root = tree->find(Query::label("Тривалість запису"));
    ASSERT_TRUE(root);
    EXPECT_NEAR(root->frame().midX(), 1000, 1);
}

// Takes the recorder, its queue and the helper until() from the shared fixture, so the view here
// follows a real start and stop and not values set by hand.
class RecordingStatusTest : public testing::RecorderTest {};

TEST_F(RecordingStatusTest, DrawsOnlyWhileTheRecorderRecordsOrStarts) {
    FakePasteboard pasteboard;
    // The builder refers to the local pasteboard, which is declared first so that it outlives the
    // tree.
    kit::ViewTree tree([&] { return kit::View(RecordingStatus{.recorder = &recorder, .pasteboard = &pasteboard}); },
                       measurer, main);
    tree.setSize({1000, 900});
    tree.update();
    EXPECT_FALSE(tree.find(Query::identifier("panel.stop")));

    // The update comes directly after start() and before any waiting, to catch the short state in
    // which the recorder is still starting.
    recorder.start();
    tree.update();
    EXPECT_TRUE(tree.find(Query::text("Вмикаємо запис…")));
    // The end of starting does not mean success, as a failed start ends it too. The assertion that
    // follows tells the two apart.
    until([&] { return !recorder.isStarting().get(); });
    ASSERT_TRUE(recorder.isRecording());
    tree.update();
    EXPECT_TRUE(tree.find(Query::text("Йде запис")));
    tree.find(Query::identifier("panel.notice"))->press();
    EXPECT_EQ(pasteboard.text(), callNoticeText(CallNotice::ukrainian));

    tree.find(Query::identifier("panel.stop"))->press();
    tree.update();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(tree.find(Query::identifier("panel.stop")));
    // Runs what is still queued on the main queue while the tree and the pasteboard exist.
    main.drain();
}

}  // namespace
}  // namespace tovira
