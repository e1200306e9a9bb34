/*
 * Checks the setup screen where the permissions are given and both sound tracks are tried out. The
 * first fixture draws the view from plain values and collects the actions its buttons send, so
 * each state can be set directly. The second puts the live setup over a real recorder and a real
 * check that share one fake set of audio hardware, to see that the two do not run at once. There
 * the order of waiting matters, as devices are let go on other threads.
 */
#include "ui/recording/recording_setup_view.h"

#include <gtest/gtest.h>

#include "base/localized.h"
#include "build_settings.h"
#include "ui/kit/kit.h"
#include "ui/recording/live_recording_setup.h"
#include "ui/recording/pill_fixture.h"

namespace tovira {
namespace {

using kit::Query;
using Kind = RecordingPermissions::Kind;
using Status = RecordingPermissions::Status;
using Result = RecordingCheck::Result;

// The actions gather over all the trees a test shows and are never cleared, so one expected list
// can cover several states in the order of the presses.
class RecordingSetupViewTest : public ::testing::Test {
protected:
    // Puts its own act callback into the view and builds a new tree, which destroys the one
    // before. Nodes found earlier are not to be used after it.
    kit::ViewTree& show(RecordingSetupView view) {
        view.act = [this](const RecordingSetupAction& action) { acted.push_back(action); };
        tree = std::make_unique<kit::ViewTree>([view] { return kit::View(view); }, measurer, main);
        tree->setSize({640, 600});
        tree->update();
        return *tree;
    }
    // Tells only whether the text is in the tree as last built; it neither updates the tree nor
    // looks at opacity.
    bool has(const std::string& text) const { return tree->find(Query::text(text)).has_value(); }

    Localized strings{std::filesystem::path(buildSettings::resourceDirectory) / "strings", "", Logger(nullptr, "strings")};
    Localized::Override linuxWording{strings};
    ManualClock clock;
    ManualMainQueue main{clock};
    kit::FixedWidthTextMeasurer measurer;
    std::unique_ptr<kit::ViewTree> tree;
    std::vector<RecordingSetupAction> acted;
};

// Both sides are tried together, each with a different status, to show that they are independent.
// One not asked yet offers to ask and one denied leads to the settings, each action carrying its
// own kind.
TEST_F(RecordingSetupViewTest, EachStatusHasItsDetailAndControl) {
    show({.microphone = Status::notAsked, .otherApps = Status::denied});
    EXPECT_TRUE(has("Ваш голос."));
    EXPECT_TRUE(has("Заборонено. Увімкніть Tovira в налаштуваннях системи."));
    tree->find(Query::text("Дозволити"))->press();
    tree->find(Query::text("Відкрити налаштування"))->press();
    EXPECT_EQ(acted, (std::vector{RecordingSetupAction::ask(Kind::microphone),
                                  RecordingSetupAction::openSettings(Kind::otherApps)}));

    // Neither allowed nor unknown has a button. An unknown status keeps the plain description of
    // the track and claims neither permission nor refusal.
    show({.microphone = Status::allowed, .otherApps = Status::unknown});
    EXPECT_TRUE(has("Дозволено"));
    EXPECT_TRUE(has("Голоси співрозмовників у Zoom, Meet, Telegram та інших застосунках."));
    EXPECT_FALSE(has("Дозволити"));
    EXPECT_FALSE(has("Відкрити налаштування"));
}

// The introduction is there only before the first check, and the button's words follow the same
// history: check, stop while running, check again afterwards.
TEST_F(RecordingSetupViewTest, TheCheckBlockShowsRowsHintsAndTheRightButton) {
    struct Case {
        const char* what;
        RecordingSetupView view;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
        const char* button;
    };
    RecordingCheck::State running{.isRunning = true, .me = Result::waiting, .others = Result::waiting};
    RecordingCheck::State failed{.me = Result::notHeard, .others = Result::notHeard, .errorText = "Не знайдено мікрофон."};
    // Stopped before the microphone was heard: one side has no result and the other has one. That
    // is enough to count as checked, so the introduction stays away, and the request to speak must
    // go as the check no longer runs.
    RecordingCheck::State halfStopped{.me = Result::idle, .others = Result::heard};
    const std::string micHint = "Мікрофон нічого не передав. Перевірте, чи він вибраний у налаштуваннях звуку.";
    const std::string soundHint = "Перевірочний звук не дійшов до Tovira. Перевірте дозвіл вище й спробуйте ще раз.";
    const std::string intro = "Перевірте обидві доріжки перед першим дзвінком: скажіть кілька слів, а Tovira програє "
                              "короткий звук. Нічого не зберігається.";
    // The third and fourth rows share the same failed check and differ in permissions. With both
    // denied the hints are hidden, since the refusal already explains the silence; with the other
    // applications merely not asked, the hint about the test sound still shows.
    const Case cases[] = {
        {"never checked", {.microphone = Status::allowed, .otherApps = Status::allowed}, {intro}, {"Я"}, "Перевірити"},
        {"running", {.microphone = Status::allowed, .otherApps = Status::allowed, .check = running},
         {"Скажіть кілька слів", "Грає звук…"}, {intro}, "Зупинити"},
        {"failed", {.microphone = Status::allowed, .otherApps = Status::notAsked, .check = failed},
         {micHint, soundHint, "Не знайдено мікрофон.", "Не чути"}, {}, "Перевірити ще раз"},
        {"microphone denied", {.microphone = Status::denied, .otherApps = Status::denied, .check = failed}, {},
         {micHint, soundHint}, "Перевірити ще раз"},
        {"stopped with one side heard", {.microphone = Status::allowed, .otherApps = Status::allowed, .check = halfStopped},
         {"Чути"}, {"Скажіть кілька слів", intro}, "Перевірити ще раз"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.view);
        for (const std::string& text : c.shown) EXPECT_TRUE(has(text)) << text;
        for (const std::string& text : c.hidden) EXPECT_FALSE(has(text)) << text;
        // The words are read from the button itself, so the same text elsewhere on the screen
        // could not satisfy this.
        EXPECT_EQ(tree->find(Query::identifier("setup.check"))->accessibilityLabel(), c.button);
    }
}

TEST_F(RecordingSetupViewTest, NoCheckWhileARecordingRunsOrStarts) {
    show({.canCheck = false});
    const auto button = tree->find(Query::identifier("setup.check"));
    EXPECT_FALSE(button->isEnabled());
    // The disabled button still answers the pointer, and its tooltip gives the reason.
    EXPECT_EQ(tree->tooltip({button->frame().midX(), button->frame().midY()}), "Під час запису перевірка недоступна");
    show({.canCheck = true});
    tree->find(Query::identifier("setup.check"))->press();
    // One button with one identifier starts and stops; which of the two it sends depends on
    // whether the check runs.
    show({.check = {.isRunning = true, .me = Result::waiting}});
    tree->find(Query::identifier("setup.check"))->press();
    EXPECT_EQ(acted, (std::vector{RecordingSetupAction::startCheck(), RecordingSetupAction::stopCheck()}));
}

// Uses the recorder fixture's hardware, files and queue for the check as well, so a device held by
// either is seen in the same list.
class LiveRecordingSetupTest : public testing::RecorderTest {
protected:
    // The flag is passed by pointer and read at each build, so a test can take the screen away
    // later. It must stay alive for as long as the tree is updated.
    kit::ViewTree& show(bool* shown) {
        tree = std::make_unique<kit::ViewTree>(
            [this, shown] {
                if (!*shown) return kit::View();
                return kit::View(LiveRecordingSetup{
                    .permissions = &permissions,
                    .recorder = &recorder,
                    .makeCheck =
                        [this] {
                            auto made = std::make_unique<RecordingCheck>(RecordingCheck::Services{
                                .capture = {hardware, files, converters, clock, Logger(log, "check")},
                                .sounds = checkSounds,
                                .main = main});
                            // The view owns the check and the test only looks on. The pointer is
                            // set anew whenever another check is made, and it dangles once the
                            // screen is gone.
                            check = made.get();
                            return made;
                        },
                });
            },
            measurer, main);
        tree->setSize({640, 600});
        tree->update();
        return *tree;
    }
    // Updates before looking, so that a button enabled or replaced since the last build is found
    // in its present state.
    void press(const std::string& identifier) {
        tree->update();
        tree->find(Query::identifier(identifier))->press();
    }

    FakeSoundPlayer checkSounds{{"glass"}};
    RecordingCheck* check = nullptr;
    std::unique_ptr<kit::ViewTree> tree;
};

TEST_F(LiveRecordingSetupTest, ARecordingThatStartsOrLeavingTheScreenStopsTheCheck) {
    bool shown = true;
    show(&shown);
    press("setup.check");
    // A first entry in the history shows that the check is truly at work. Starting the recorder
    // earlier could stop a check that had not begun to listen.
    until([&] { return !check->state()->history.empty(); });
    tree->update();
    EXPECT_TRUE(tree->find(Query::text("Скажіть кілька слів")));

    recorder.start();
    // The view has to be updated to learn of the recording, and time then has to pass by one tick
    // before the check is awaited to end.
    tree->update();
    main.advance(RecordingCheck::tickInterval);
    until([&] { return !check->state()->isRunning; });
    // A check cut short gives no verdict: the microphone goes back to idle, not to "not heard".
    EXPECT_EQ(check->state()->me, Result::idle);
    // The start is left to finish first, so the button is tested against a recording that runs.
    until([&] { return !recorder.isStarting().get(); });
    tree->update();
    EXPECT_FALSE(tree->find(Query::identifier("setup.check"))->isEnabled());
    recorder.stop();
    // The recorder lets its devices go off the main thread; the check below
    // must be the only one holding any.
    until([&] { return hardware.ioProcs().empty(); });
    tree->update();

    press("setup.check");
    until([&] { return !check->state()->history.empty(); });
    RecordingCheck* running = check;
    shown = false;
    // The flag is a plain bool which the tree cannot watch, so it has to be told to build again.
    tree->setNeedsBuild();
    tree->update();
    // The screen is gone and its check with it, devices let go.
    EXPECT_NE(running, nullptr);
    EXPECT_TRUE(hardware.ioProcs().empty());
}

}  // namespace
}  // namespace tovira
