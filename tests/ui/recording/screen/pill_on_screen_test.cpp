// The floating pill on a real X server with a window manager: a private
// Xvfb with openbox, started by the test on a display number the server
// picks itself and stopped by their process ids. The pill runs in a child
// process of this test program on that display (one process holds one Qt
// platform), input comes from xdotool as a user's would, and what the window
// manager did is read off the server. Screenshots of the pill in each mode
// and of the live recording panel go to the build folder.

#include "ui/qt/qt_keywords.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/private_desktop.h"
#include "ui/qt/compositor_stand_in.h"
#include "ui/kit/kit.h"
#include "ui/qt/offscreen_render.h"
#include "ui/qt/pill_window.h"
#include "ui/qt/qt_fixture.h"
#include "ui/qt/window_host.h"
#include "ui/qt/x11_connection.h"
#include "ui/recording/pill_fixture.h"
#include "ui/recording/recording_panel.h"
#include "ui/recording/recording_pill.h"
#include "ui/recording/recording_setup_view.h"
#include "ui/style/palette.h"

namespace tovira {
namespace {

using qt::testing::application;
using qt::testing::waitUntil;

bool inChild() { return testing::PrivateDesktop::inChild(); }

std::filesystem::path screenshots() {
    std::filesystem::path folder = TOVIRA_SCREENSHOTS;
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(PillOnX11Test, ThePillUnderAWindowManager) {
    if (inChild()) GTEST_SKIP() << "this is the child";
    const testing::PrivateDesktop desktop;
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    const auto child = desktop.runThisProgram("PillOnX11Child.*", 180);
    EXPECT_TRUE(child.passed(4)) << child.output;
}

// The child's side, on the private server: the pill over a real call
// recorder (on audio hardware in memory), in the Qt host's floating panel.
class PillOnX11Child : public testing::RecorderTest {
protected:
    void SetUp() override {
        if (!inChild()) GTEST_SKIP() << "runs inside PillOnX11Test's own X server";
        application();
        x11 = qt::X11Connection::ofApplication();
        ASSERT_TRUE(x11) << "Qt is not on X11";
        ASSERT_TRUE(wait([&] { return !x11->listProperty(x11->root(), "_NET_SUPPORTING_WM_CHECK").empty(); }))
            << "no window manager";
        host = std::make_unique<qt::HostResources>(main, qt::testing::symbolFolder(), Logger(nullptr, "ui"));
        windows = std::make_unique<qt::WindowHost>(*host, appearance);
    }
    void TearDown() override {
        if (recorder.isRecording()) recorder.stop();
        pill_.reset();
        main.drain();
    }

    // The window manager, the server and the workers answer in their own
    // time; the pill's own deferred work runs on the main queue meanwhile.
    bool wait(const std::function<bool()>& done) {
        return waitUntil(
            [&] {
                main.drain();
                return done();
            },
            20000);
    }
    static void xdotool(const QStringList& arguments) { ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0); }
    static QStringList at(QPoint p) { return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}; }

    std::string describe() const {
        std::string text = "mode " + std::string(pill_ && pill_->mode() ? std::to_string(int(pill_->mode()->what)) : "none");
        if (!panel) return text + ", no panel";
        const QRect g = pillGeometry();
        text += ", shown " + std::to_string(panel->isVisible()) + " at " + std::to_string(g.x()) + "," +
                std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" + std::to_string(g.height());
        text += ", fitting " + std::to_string(panel->fittingSize().width) + "x" + std::to_string(panel->fittingSize().height);
        text += ", states";
        for (std::uint32_t atom : x11->listProperty(pillId(), "_NET_WM_STATE")) text += " " + std::to_string(atom);
        text += ", stacking";
        for (std::uint32_t window : x11->listProperty(x11->root(), "_NET_CLIENT_LIST_STACKING")) text += " " + std::to_string(window);
        return text + ", pill " + std::to_string(pillId());
    }

    RecordingPill& makePill() {
        pill_ = std::make_unique<RecordingPill>(RecordingPill::Services{
            .recorder = recorder,
            .calls = calls,
            .showRecording = [this] { ++shownRecording; },
            .main = main,
            .defaults = defaults,
            .makePanel =
                [this] {
                    auto made = std::make_unique<qt::PillWindow>(*windows);
                    panel = made.get();
                    return made;
                },
            .screens = qt::pillScreens,
            .activate = [] {},
        });
        return *pill_;
    }
    void restartAndRecord() {
        recorder.stop();
        main.drain();
        pill_.reset();
        panel = nullptr;
        makePill();
        startRecording();
    }
    QRect pillGeometry() const { return panel ? panel->panel().view().geometry() : QRect(); }
    std::uint32_t pillId() const { return static_cast<std::uint32_t>(panel->panel().view().winId()); }
    bool pillShown() const { return panel && panel->isVisible(); }
    // Shown on the server too, where a press lands: Qt tells a window shown
    // before the server has mapped it.
    bool pillViewable() const {
        if (!pillShown()) return false;
        const auto attributes = x11->attributes(pillId());
        return attributes && attributes->viewable;
    }
    std::uint32_t activeWindow() const {
        const auto active = x11->listProperty(x11->root(), "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active.front();
    }
    bool isAbove(std::uint32_t upper, std::uint32_t lower) const {
        const auto order = x11->listProperty(x11->root(), "_NET_CLIENT_LIST_STACKING");
        const auto u = std::find(order.begin(), order.end(), upper);
        const auto l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    }
    bool isManaged(std::uint32_t window) const {
        const auto order = x11->listProperty(x11->root(), "_NET_CLIENT_LIST_STACKING");
        return std::find(order.begin(), order.end(), window) != order.end();
    }
    // A window the window manager manages. One that has just started may
    // not yet take the windows mapped meanwhile: mapped again, it does.
    std::unique_ptr<QWidget> managedWindow(QRect geometry, const char* title) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QString::fromUtf8(title));
        window->setGeometry(geometry);
        const auto id = static_cast<std::uint32_t>(window->winId());
        for (int attempt = 0; attempt < 10; ++attempt) {
            window->show();
            if (waitUntil([&] { return isManaged(id); }, 1000)) return window;
            window->hide();
            waitUntil([] { return false; }, 100);
        }
        return nullptr;
    }
    std::unique_ptr<QWidget> activeWindowAt(QRect geometry, const char* title) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QString::fromUtf8(title));
        window->setGeometry(geometry);
        window->show();
        window->raise();
        window->activateWindow();
        const auto wanted = static_cast<std::uint32_t>(window->winId());
        // A window manager just started may miss the first request.
        EXPECT_TRUE(wait([&] {
            if (activeWindow() == wanted) return true;
            window->activateWindow();
            return false;
        })) << title << " did not become active";
        return window;
    }
    // The pill as the user sees it, over a light desktop.
    void screenshot(const std::string& name) {
        ASSERT_TRUE(wait([&] { return pillShown(); }));
        panel->panel().view().updateNow();
        const QImage pill = panel->panel().view().grab().toImage();
        QImage image(pill.size() + QSize(40, 40), QImage::Format_ARGB32);
        image.fill(QColor(0xE8, 0xE6, 0xE0));
        QPainter painter(&image);
        painter.drawImage(20, 20, pill);
        painter.end();
        EXPECT_TRUE(image.save(QString::fromStdString((screenshots() / (name + ".png")).string())));
    }
    // Where the pill goes by default for its size: 20 in from the right of
    // the screen's work area and 12 down from its top.
    QPoint defaultPlace() const {
        const kit::Rect area = qt::pillScreens().front();
        return {int(area.maxX() - pillGeometry().width() - 20), int(area.minY() + 12)};
    }

    std::optional<qt::X11Connection> x11;
    qt::Appearance appearance;
    std::unique_ptr<qt::HostResources> host;
    std::unique_ptr<qt::WindowHost> windows;
    std::unique_ptr<RecordingPill> pill_;
    qt::PillWindow* panel = nullptr;
    int shownRecording = 0;
};

const DetectedCall meetCall{.id = 7, .app = "com.google.Chrome", .appName = "Google Chrome", .isBrowser = true,
                            .service = "Google Meet"};

TEST_F(PillOnX11Child, FollowsTheMainWindowAndStaysAboveWithoutTakingFocus) {
    // The main window, taken in by the window manager.
    auto mainWindow = managedWindow({100, 100, 700, 500}, "Tovira");
    ASSERT_TRUE(mainWindow) << "the window manager did not take the main window";
    const auto mainId = static_cast<std::uint32_t>(mainWindow->winId());
    auto handle = std::make_shared<qt::HostedMainWindow>(*mainWindow);
    RecordingPill& pill = makePill();
    Connection following = handle->changed.connect([&] { pill.windowStateChanged(); });
    pill.registerWindow(handle, {});

    startRecording();
    EXPECT_TRUE(wait([&] { return recorder.isRecording(); }));
    main.drain();
    EXPECT_FALSE(pillShown()) << "the main window shows the recording";

    mainWindow->showMinimized();
    EXPECT_TRUE(wait([&] {
        const auto states = x11->listProperty(mainId, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), x11->atom("_NET_WM_STATE_HIDDEN")) != states.end();
    })) << "the window manager did not hide the minimized window";
    ASSERT_TRUE(wait([&] { return pillShown() && pill.mode() == RecordingPillMode::recording(); }))
        << "no live pill once the main window was minimized";
    EXPECT_TRUE(wait([&] { return pillGeometry().topLeft() == defaultPlace(); }))
        << pillGeometry().x() << ", " << pillGeometry().y();
    EXPECT_EQ(pillGeometry().height(), 40);
    screenshot("pill-recording");

    auto other = activeWindowAt({600, 0, 500, 400}, "Інше вікно");
    EXPECT_TRUE(wait([&] { return isAbove(pillId(), static_cast<std::uint32_t>(other->winId())); }))
        << "the pill is not above the newly active window: " << describe() << "; main window visible "
        << handle->isVisible() << " minimized " << handle->isMiniaturized() << " on screen " << handle->isOccludedVisible();
    EXPECT_NE(activeWindow(), pillId());
    const std::vector<std::uint32_t> states = x11->listProperty(pillId(), "_NET_WM_STATE");
    EXPECT_NE(std::find(states.begin(), states.end(), x11->atom("_NET_WM_STATE_SKIP_TASKBAR")), states.end());

    // The call ended: the question inside the live pill, grown downwards
    // from its top-right corner.
    const QRect live = pillGeometry();
    calls.ended_.set(meetCall);
    ASSERT_TRUE(wait([&] { return pill.mode() == RecordingPillMode::asking(meetCall) && pillGeometry().height() > 40; }))
        << describe();
    EXPECT_EQ(pillGeometry().right(), live.right());
    EXPECT_EQ(pillGeometry().top(), live.top());
    screenshot("pill-asking");

    // The main window back: the ended call becomes a card.
    mainWindow->showNormal();
    mainWindow->activateWindow();
    ASSERT_TRUE(wait([&] { return pill.mode() == RecordingPillMode::ended(meetCall); }))
        << "the main window's return was not seen";
    screenshot("pill-ended");
    calls.ended_.set(std::nullopt);
    EXPECT_TRUE(wait([&] { return !pillShown(); })) << "the pill stayed over the visible main window";

    recorder.stop();
    calls.offer_.set(meetCall);
    ASSERT_TRUE(wait([&] { return pill.mode() == RecordingPillMode::offer(meetCall); }));
    EXPECT_TRUE(wait([&] { return pillGeometry().topLeft() == defaultPlace(); }));
    screenshot("pill-offer");
    calls.offer_.set(std::nullopt);
    EXPECT_TRUE(wait([&] { return !pillShown(); }));

    // The live panel of the page being recorded, for a person to look at.
    const QImage panelImage = qt::renderView(
        *host,
        [] {
            return kit::View(RecordingPanel{
                .state = RecordingPanel::State::recording(Date{800'000'000 - 754}),
                .history = std::vector<TrackLevels>(80, TrackLevels{.me = 0.55f, .others = 0.35f}),
                .problems = {RecordingProblem::othersNotAllowed},
                .microphoneName = "USB Audio",
                .callApp = "Zoom",
                .modelsReady = true,
            }).frame({.maxWidth = kit::infinity, .maxHeight = kit::infinity}).background(kit::ColorView(Palette::paper));
        },
        kit::Size{1000, 820}, windows->environment(kit::ColorScheme::light));
    EXPECT_TRUE(panelImage.save(QString::fromStdString((screenshots() / "live-panel.png").string())));

    // The recording setup screen after a check that heard only the sound.
    const QImage setupImage = qt::renderView(
        *host,
        [] {
            return kit::View(RecordingSetupView{
                       .microphone = RecordingPermissions::Status::allowed,
                       .otherApps = RecordingPermissions::Status::notAsked,
                       .check = {.levels = {.me = 0.1f, .others = 0.6f},
                                 .me = RecordingCheck::Result::notHeard,
                                 .others = RecordingCheck::Result::heard},
                   })
                .padding(20)
                .frame({.maxWidth = kit::infinity, .maxHeight = kit::infinity, .alignment = kit::Alignment::top()})
                .background(kit::ColorView(Palette::paper));
        },
        kit::Size{640, 480}, windows->environment(kit::ColorScheme::light));
    EXPECT_TRUE(setupImage.save(QString::fromStdString((screenshots() / "recording-setup.png").string())));
}

TEST_F(PillOnX11Child, ADraggedPillKeepsItsPlaceAcrossARestartUnlessItsScreenIsGone) {
    makePill();
    startRecording();
    ASSERT_TRUE(wait([&] { return pillViewable() && pillGeometry().topLeft() == defaultPlace(); })) << describe();

    // Pressed on its line, left of the stop button, and dragged.
    const QPoint press = pillGeometry().topLeft() + QPoint(12, 20);
    xdotool(at(press) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")} + at(press + QPoint(-50, 40)) +
            at(press + QPoint(-300, 200)) + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(wait([&] { return defaults.stringValue(RecordingPill::originKey).has_value(); }))
        << "the drag was not remembered";
    const QRect dragged = pillGeometry();
    EXPECT_EQ(*defaults.stringValue(RecordingPill::originKey),
              RecordingPill::pointText({double(dragged.x()), double(dragged.y())}));
    EXPECT_EQ(shownRecording, 0) << "a drag is not a click";

    // A new run of the application: the live pill of the next recording
    // comes back where it was left.
    restartAndRecord();
    ASSERT_TRUE(wait([&] { return pillShown(); })) << describe();
    EXPECT_TRUE(wait([&] { return pillGeometry().topLeft() == dragged.topLeft(); }))
        << pillGeometry().x() << ", " << pillGeometry().y();

    // Remembered on a screen that is no longer there: the default place.
    defaults.set(RecordingPill::originKey, Json("{2600, 300}"));
    restartAndRecord();
    ASSERT_TRUE(wait([&] { return pillViewable(); })) << describe();
    EXPECT_TRUE(wait([&] { return pillGeometry().topLeft() == defaultPlace(); }));
    EXPECT_EQ(defaults.stringValue(RecordingPill::originKey), "{2600, 300}");

    // A click on its line opens the main window on the recording.
    const QPoint click = pillGeometry().topLeft() + QPoint(12, 20);
    xdotool(at(click) + QStringList{QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(wait([&] { return shownRecording == 1; }));
}

TEST_F(PillOnX11Child, KeepsItsTopRightCornerWhileAProblemMarkComesAndGoes) {
    makePill();
    startRecording();
    ASSERT_TRUE(wait([&] { return pillShown() && pillGeometry().topLeft() == defaultPlace(); })) << describe();
    const QPoint corner = pillGeometry().topRight();
    // Each second of the recording is an evaluation of the pill: neither
    // the resize nor any of them may move its corner, whatever width the
    // mark gives the line.
    const auto seconds = [&](int count) {
        for (int second = 0; second <= count; ++second) {
            EXPECT_EQ(pillGeometry().right(), corner.x()) << "after " << second << " s: " << describe();
            EXPECT_EQ(pillGeometry().top(), corner.y()) << "after " << second << " s: " << describe();
            main.advance(1);
            main.drain();
        }
    };
    // No sound from the microphone: the warning mark, wider than the dot.
    const int narrow = pillGeometry().width();
    ASSERT_TRUE(wait([&] {
        main.advance(1);
        return !recorder.problems()->empty();
    }));
    ASSERT_TRUE(wait([&] { return pillGeometry().width() != narrow; })) << describe();
    seconds(5);
    // The microphone back: the dot again.
    ASSERT_TRUE(wait([&] {
        hardware.deliver(1, std::vector<float>(4800, 0.2f), 1, clock.hostTime());
        main.advance(0.5);
        return recorder.problems()->empty();
    }));
    ASSERT_TRUE(wait([&] { return pillGeometry().width() == narrow; })) << describe();
    seconds(5);
}

// Openbox composites nothing, as many light desktops: the X server shows the
// pill's window as it is drawn, its clear pixels black. The live pill there
// is cut to its capsule over the window beneath and drawn in the palette's
// paper at full strength, and follows a compositor coming and going.
TEST_F(PillOnX11Child, WithoutACompositorTheLivePillIsItsCapsuleInItsOwnColours) {
    const QColor desk(0xE8, 0xE6, 0xE0);
    const auto beneath = qt::testing::windowBeneath({680, 0, 600, 300}, desk);
    makePill();
    startRecording();
    ASSERT_TRUE(wait([&] { return pillShown() && pillGeometry().topLeft() == defaultPlace(); })) << describe();
    qt::testing::expectOutlineThatFollowsTheCompositor(
        panel->panel(), {.outside = {1, 1},
                         // Above the line's content, below its border.
                         .inside = {pillGeometry().width() / 2, 3},
                         .beneath = desk.rgb(),
                         .surface = qt::testing::argb(Palette::paper.resolved(kit::ColorScheme::dark)),
                         .shot = screenshots() / "pill-without-compositor.png"});
}

}  // namespace
}  // namespace tovira
