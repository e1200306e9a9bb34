/*
 * Checks when the small recording pill appears, in which mode, where it sits and what a drag or a
 * click on it does. Recorder, detected calls and main window are its inputs; a change in them
 * reaches the mode one turn of the main queue later, so tests drain the queue before they look.
 * The pill makes its own panel through a service, here a fake one whose frame, visibility and view
 * tree can be read. Opening the application is seen as a list of events in the order they happen.
 * The last place of a drag is kept as text in the defaults.
 */
#include "ui/recording/recording_pill.h"

#include <gtest/gtest.h>

#include <thread>

#include "ui/kit/kit.h"
#include "ui/recording/pill_fixture.h"

namespace tovira {
namespace {

using kit::Point;
using kit::Query;
using kit::Rect;
using Mode = RecordingPillMode;

const DetectedCall zoomCall{.id = 3, .app = "us.zoom.xos", .appName = "Zoom", .isBrowser = false};
// Positions below are worked out from this width: a pill 330 wide sits 20 points from the right
// edge, at x = 1920 - 330 - 20 = 1570, and 12 points from the top.
const Rect screen{{0, 0}, {1920, 1050}};

// Adds a main window, a list of screens and an event log to the shared recorder fixture, and hands
// them to the pill as services.
class RecordingPillTest : public testing::RecorderTest {
protected:
    // Makes the pill at the first call and returns the same one afterwards, so a test can prepare
    // windows or defaults before the pill exists, or call this early to have it watching from the
    // start.
    RecordingPill& pill() {
        if (!pill_) {
            pill_ = std::make_unique<RecordingPill>(RecordingPill::Services{
                .recorder = recorder,
                .calls = calls,
                .showRecording = [this] { events.push_back("showRecording"); },
                .main = main,
                .defaults = defaults,
                .makePanel =
                    [this] {
                        // The pill owns the panel; the test keeps a plain pointer to look into it.
                        // The pointer is null until the pill first asks for a panel, so a test has
                        // to bring a mode up before using it.
                        auto made = std::make_unique<testing::FakePillPanel>(measurer, main);
                        panel = made.get();
                        return made;
                    },
                .screens = [this] { return screens; },
                .activate = [this] { events.push_back("activate"); },
                .openMainWindow = [this] { events.push_back("openMainWindow"); },
            });
        }
        return *pill_;
    }
    // The second argument is how the window is opened when it is not showing. It logs
    // "openWindow", which keeps it apart from the service's "openMainWindow", used when no window
    // is known.
    void registerWindow() {
        pill().registerWindow(window, [this] { events.push_back("openWindow"); });
        main.drain();
    }
    // Makes sure that the pill exists before the queue is drained, since a pill made afterwards
    // would not have taken its inputs in yet.
    std::optional<Mode> settle() {
        pill();
        main.drain();
        return pill().mode();
    }
    // The pointer on the handle at a point of the desktop, as the host
    // reports it: in the panel's coordinates of the moment.
    Point local(Point desktop) const { return desktop - panel->frame().origin; }

    std::vector<Rect> screens{screen};
    std::shared_ptr<testing::FakeMainWindow> window = std::make_shared<testing::FakeMainWindow>();
    std::vector<std::string> events;
    testing::FakePillPanel* panel = nullptr;
    // Declared last and so destroyed first, while the screens and events its services use are
    // still there.
    std::unique_ptr<RecordingPill> pill_;
};

TEST_F(RecordingPillTest, AnOfferShowsAtTheTopRightAndGoesWithTheOffer) {
    pill();
    calls.offer_.set(zoomCall);
    EXPECT_EQ(pill().mode(), std::nullopt);  // one main-queue turn later
    EXPECT_EQ(settle(), Mode::offer(zoomCall));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(panel->frame().origin, (Point{1920 - 330 - 20, 12}));
    EXPECT_TRUE(panel->tree->find(Query::text("Записати")));
    // An offer has no handle: the line for dragging and opening belongs to the pill of a running
    // recording.
    EXPECT_FALSE(panel->tree->find(Query::identifier("pill.handle")));

    calls.offer_.set(std::nullopt);
    EXPECT_EQ(settle(), std::nullopt);
    // The same panel is still there to be asked: it is hidden, not destroyed, when the mode goes.
    EXPECT_FALSE(panel->visible);
}

TEST_F(RecordingPillTest, AnOfferWaitsWhileARecordingStartsAndNeverShowsWhileRecording) {
    pill();
    // The start waits for the other applications' sound to be allowed, so
    // that it is still under way however soon its steps would be done.
    system.preflight = 2;
    system.answersAtOnce = false;
    recorder.start();
    calls.offer_.set(zoomCall);
    EXPECT_EQ(settle(), std::nullopt);
    ASSERT_TRUE(recorder.isStarting().get());
    // The request waits on a background thread, which posts nothing meanwhile.
    while (system.pendingRequests() == 0) std::this_thread::yield();
    // Set before the answer is given, because the waiting thread may go on as soon as it has one.
    system.preflight = 0;
    system.answer(true);
    until([&] { return !recorder.isStarting().get(); });
    ASSERT_TRUE(recorder.isRecording()) << recorder.errorText()->value_or("");
    window->visible = true;
    registerWindow();
    // The offer was never withdrawn, so it is the recording that keeps it from showing, not the
    // lack of a call.
    EXPECT_EQ(settle(), std::nullopt);  // recording, main window visible, no ended call
    recorder.stop();
}

TEST_F(RecordingPillTest, TheModeFollowsTheRecordingAndTheMainWindow) {
    registerWindow();
    startRecording();
    EXPECT_EQ(settle(), std::nullopt);

    struct Case {
        const char* what;
        std::function<void(testing::FakeMainWindow&)> change;
    };
    // Each of the three ways for the window to be out of sight is tried alone, and the window is
    // put back in between, so that every row starts from no pill at all.
    for (const Case& c : {Case{"minimized", [](auto& w) { w.miniaturized = true; }},
                          Case{"closed", [](auto& w) { w.visible = false; }},
                          Case{"covered", [](auto& w) { w.onScreen = false; }}}) {
        SCOPED_TRACE(c.what);
        c.change(*window);
        // The fake window tells nobody of its changes, so the pill is told by hand after each one.
        pill().windowStateChanged();
        EXPECT_EQ(settle(), Mode::recording());
        *window = testing::FakeMainWindow{};
        pill().windowStateChanged();
        EXPECT_EQ(settle(), std::nullopt);
    }

    // The call ended: a card while the window shows, the question in the
    // live pill once it is away.
    calls.ended_.set(zoomCall);
    EXPECT_EQ(settle(), Mode::ended(zoomCall));
    // Drops the test's hold on the window, which stands for the window being gone. The pill must
    // then count it as away, without keeping it alive itself.
    window.reset();
    pill().windowStateChanged();
    EXPECT_EQ(settle(), Mode::asking(zoomCall));
    EXPECT_TRUE(panel->tree->find(Query::text("Продовжити")));
    recorder.stop();
}

TEST_F(RecordingPillTest, TheLivePillKeepsItsTopRightCornerWhenItGrows) {
    pill();
    startRecording();
    EXPECT_EQ(settle(), Mode::recording());
    // A copy of the frame, since the panel's own changes as the pill grows.
    const Rect live = panel->frame();
    EXPECT_DOUBLE_EQ(live.height(), 40);
    EXPECT_EQ(panel->orderedFront, 1);

    calls.ended_.set(zoomCall);
    EXPECT_EQ(settle(), Mode::asking(zoomCall));
    EXPECT_DOUBLE_EQ(panel->frame().width(), 330);
    // The width changes while the right and top edges stay, so the pill has to grow to the left
    // and downwards.
    EXPECT_DOUBLE_EQ(panel->frame().maxX(), live.maxX());
    EXPECT_DOUBLE_EQ(panel->frame().minY(), live.minY());
    EXPECT_EQ(panel->orderedFront, 1);  // same kind: not placed anew

    // An unchanged mode only re-checks the size.
    const int changes = panel->frameChanges;
    pill().update();
    EXPECT_EQ(panel->frameChanges, changes);
    recorder.stop();
}

// The middle is that of the piece about to be shown. From {100, 50} with a size of 120 by 40 it is
// {160, 70}, on the screen. From {1900, 50} it is {1960, 70}, past the edge at 1920, until a
// second screen that begins there takes it in.
TEST_F(RecordingPillTest, ARememberedPlaceIsUsedOnlyWhileItsMiddleIsOnAScreen) {
    pill();
    defaults.set(RecordingPill::originKey, Json("{100, 50}"));
    EXPECT_EQ(pill().savedOrigin({120, 40}), (Point{100, 50}));
    EXPECT_EQ(pill().savedOrigin({120, 200}), (Point{100, 50}));  // taller: extends downwards

    defaults.set(RecordingPill::originKey, Json("{1900, 50}"));  // more than two thirds off the right edge
    EXPECT_EQ(pill().savedOrigin({120, 40}), std::nullopt);
    screens.push_back(Rect{{1920, 0}, {1280, 1024}});
    EXPECT_EQ(pill().savedOrigin({120, 40}), (Point{1900, 50}));
    // A place that could not be used is still remembered, so it serves again when its screen comes
    // back.
    EXPECT_EQ(defaults.stringValue(RecordingPill::originKey), "{1900, 50}");

    screens.clear();
    // With no screen at all a width of 1440 is assumed, which gives x = 1300 and not a failure.
    EXPECT_EQ(pill().defaultOrigin({120, 40}), (Point{1440 - 120 - 20, 12}));
}

TEST(RecordingPillPointTest, ReadsAndWritesTheTextForm) {
    EXPECT_EQ(RecordingPill::pointText({100, -52.5}), "{100, -52.5}");
    EXPECT_EQ(RecordingPill::pointFromText("{100, -52.5}"), (Point{100, -52.5}));
    // Text that cannot be read gives the zero point, not an empty result, so a caller cannot tell
    // it from a stored {0, 0}.
    EXPECT_EQ(RecordingPill::pointFromText("nonsense"), (Point{0, 0}));
}

// Across and down are added: {2, 1} makes 3 and is still a click, {2, 2} makes 4 and is a drag. In
// the last case the pointer comes back to within 1 of where it was pressed, but a drag once begun
// stays one.
TEST(DragHandleTest, MoreThanThreePointsAcrossPlusDownIsADrag) {
    struct Case {
        std::vector<Point> moves;
        DragHandle::Release release;
    };
    for (const Case& c : {Case{{{2, 1}}, DragHandle::Release::click}, Case{{{2, 2}}, DragHandle::Release::moved},
                          Case{{{3, 3}, {0, 1}}, DragHandle::Release::moved}}) {
        DragHandle handle;
        // First the pointer, then the corner of the pill. The moves shift the corner by as much as
        // the pointer went: {2, 2} gives {12, 22}.
        handle.press({100, 100}, {10, 20});
        std::optional<Point> origin;
        for (Point move : c.moves) origin = handle.drag(Point{100, 100} + move);
        if (c.release == DragHandle::Release::moved) {
            EXPECT_EQ(origin, (Point{10, 20} + c.moves.back()));
        }
        EXPECT_EQ(handle.release(), c.release);
        // The first release ends the press, so another without a new press has nothing to report.
        EXPECT_EQ(handle.release(), DragHandle::Release::none);
    }
}

TEST_F(RecordingPillTest, DraggingTheLineMovesThePillAndRemembersItsCorner) {
    pill();
    startRecording();
    EXPECT_EQ(settle(), Mode::recording());
    const Rect start = panel->frame();
    EXPECT_TRUE(panel->tree->find(Query::label("Відкрити Tovira")));
    EXPECT_EQ(panel->tree->tooltip({20, 20}), "Йде запис. Натисніть, щоб відкрити Tovira");

    const Point pressed = start.origin + Point{20, 20};
    panel->tree->pointerDown(local(pressed));
    // local() is worked out anew for each move, because the panel has moved under the pointer
    // since the last one. With a fixed origin the steps would be counted wrongly.
    for (double step = 10; step <= 50; step += 10) panel->tree->pointerMove(local(pressed + Point{-step, step}));
    panel->tree->pointerUp(local(pressed + Point{-50, 50}));
    EXPECT_EQ(panel->frame().origin, (start.origin + Point{-50, 50}));
    EXPECT_EQ(defaults.stringValue(RecordingPill::originKey),
              RecordingPill::pointText(start.origin + Point{-50, 50}));
    // The release after a drag must not count as a click too.
    EXPECT_TRUE(events.empty());

    // A click opens the main window on the meeting being recorded.
    panel->tree->click(local(start.origin + Point{-30, 70}));
    // The click fell 20 points inside the corner at its new place, {-50, 50} from the old one. No
    // window is registered here, so the general service opens it, between bringing the application
    // forward and showing the recording.
    EXPECT_EQ(events, (std::vector<std::string>{"activate", "openMainWindow", "showRecording"}));
    recorder.stop();
}

// The handle is a button to a screen reader, and its press opens the main
// window as a click does.
TEST_F(RecordingPillTest, AReadersPressOfTheHandleOpensTheMainWindow) {
    pill();
    startRecording();
    EXPECT_EQ(settle(), Mode::recording());
    const auto handle = panel->tree->find(Query::identifier("pill.handle"));
    ASSERT_TRUE(handle);
    const kit::AccessibilityTree reader = panel->tree->accessibility();
    const auto described = reader.describe(handle->id());
    ASSERT_TRUE(described);
    EXPECT_EQ(described->role, kit::AccessibleRole::button);
    EXPECT_EQ(described->name, "Відкрити Tovira");
    // Goes by the node's id and without any pointer, so the press must reach the same opening by
    // itself.
    EXPECT_TRUE(reader.perform(handle->id(), kit::AccessibleAction::press));
    EXPECT_EQ(events, (std::vector<std::string>{"activate", "openMainWindow", "showRecording"}));
    recorder.stop();
}

// A minimized window is restored and brought to the front, with no opening event. A registered
// window that is not visible is opened through the function given with it. Both ways end by
// showing the recording.
TEST_F(RecordingPillTest, OpeningBringsBackAKnownWindowElseOpensIt) {
    window->miniaturized = true;
    registerWindow();
    pill().open();
    EXPECT_EQ(window->calls, (std::vector<std::string>{"deminiaturize", "makeKeyAndOrderFront"}));
    EXPECT_EQ(events, (std::vector<std::string>{"activate", "showRecording"}));

    events.clear();
    window->visible = false;
    pill().open();
    EXPECT_EQ(events, (std::vector<std::string>{"activate", "openWindow", "showRecording"}));
}

}  // namespace
}  // namespace tovira
