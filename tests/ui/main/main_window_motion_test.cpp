// The main window in a window host that follows the desktop's settings
// portal (a stand-in on a bus of the test's own): the desktop's reduce
// motion stops the record button's breathing while a recording runs.

#include "ui/qt/qt_keywords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "main_window_fixture.h"
#include "support/temp_dir.h"
#include "ui/qt/appearance.h"
#include "ui/qt/host_resources.h"
#include "ui/qt/portal_accessibility.h"
#include "ui/qt/qt_fixture.h"
#include "ui/qt/stand_in_portal.h"
#include "ui/qt/window_host.h"

namespace tovira::testing {
namespace {

using kit::Query;
using Page = MeetingSelection::Page;

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString reducedMotion = QStringLiteral("reduced-motion");

// The scale factors of what the window draws scaled: the breathing rings.
std::vector<double> scales(const kit::DrawingList& list) {
    std::vector<double> out;
    for (const auto& command : list.commands) {
        if (const auto* group = std::get_if<kit::draw::GroupBegin>(&command); group && group->transform.a != 1) {
            out.push_back(group->transform.a);
        }
    }
    return out;
}

class MainWindowMotionTest : public ::testing::Test, public MainWindowFixture {
protected:
    void SetUp() override {
        if (!portal.isRunning()) GTEST_SKIP() << "dbus-daemon could not start a private bus";
        startQueue();
        windows.addScene({.id = "main",
                          .title = "Tovira",
                          .content = [this] { return kit::View(view()); },
                          .defaultSize = kit::Size{1180, 780},
                          .minimumSize = kit::Size{MainView::minimumWidth, MainView::minimumHeight}});
    }

    // What the rings' scales are over the next stretch of time, as the
    // window draws them; after it the tree tells whether it still animates.
    std::set<double> ringScales(qt::ViewWidget& window) {
        std::set<double> seen;
        for (int step = 0; step < 4; ++step) {
            harness.clock.advance(0.3);
            harness.main.drain();
            window.updateNow();
            for (double scale : scales(window.tree().draw())) seen.insert(scale);
        }
        return seen;
    }

    // Made first: fonts and images made before the application are not its.
    struct Application {
        Application() { qt::testing::application(); }
    } app;
    qt::testing::StandInPortal portal;
    TempDir kde;
    qt::HostResources host{harness.main, qt::testing::symbolFolder(), Logger(nullptr, "ui")};
    qt::SettingsPortal settings{portal.client()};
    qt::PortalAccessibility accessibility{settings, {kde.path()}};
    qt::Appearance appearance{nullptr, &accessibility};
    qt::WindowHost windows{host, appearance};
};

TEST_F(MainWindowMotionTest, TheDesktopsReduceMotionStopsTheBreathingWhileRecording) {
    windows.openWindow("main");
    qt::ViewWidget& window = windows.window("main")->view();
    recorder.start();
    ASSERT_TRUE(harness.runUntil([&] { return !recorder.isStarting().get(); }));
    ASSERT_TRUE(recorder.isRecording()) << recorder.errorText()->value_or("");
    // The window opens the new meeting first; the record button is on the
    // today page.
    harness.main.drain();
    window.updateNow();
    selection.setPage(Page::today);
    harness.main.drain();
    window.updateNow();
    ASSERT_TRUE(window.tree().find(Query::label("Зупинити запис")));
    EXPECT_GT(ringScales(window).size(), 2u) << "the rings swell and shrink";
    EXPECT_TRUE(window.tree().isAnimating());

    portal.set(appearanceGroup, reducedMotion, QVariant::fromValue(1u));
    ASSERT_TRUE(qt::testing::waitUntil([&] { return window.environment().reduceMotion; }, 5000));
    window.updateNow();
    EXPECT_TRUE(ringScales(window).empty()) << "the rings rest at scale 1";
    EXPECT_FALSE(window.tree().isAnimating()) << "no more frames asked for";
    const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path() / "screenshots" / "motion";
    std::filesystem::create_directories(folder);
    window.grab().save(QString::fromStdString((folder / "recording-reduced-motion.png").string()));

    portal.set(appearanceGroup, reducedMotion, QVariant::fromValue(0u));
    ASSERT_TRUE(qt::testing::waitUntil([&] { return !window.environment().reduceMotion; }, 5000));
    window.updateNow();
    EXPECT_GT(ringScales(window).size(), 2u) << "breathing again";
    EXPECT_TRUE(window.tree().isAnimating());
    recorder.stop();
    ASSERT_TRUE(harness.runUntil([&] { return !recorder.isRecording(); }));
}

}  // namespace
}  // namespace tovira::testing
