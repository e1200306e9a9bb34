// The main window on a real X server: a private Xvfb with openbox, started by the test on a display the server picks itself
// and stopped by its process id. The Qt part runs in a child process of this
// test program on that display and leaves screenshots of the window, in both
// looks, empty and with meetings, in the build folder.

#include "ui/qt/qt_keywords.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "main_window_fixture.h"
#include "support/private_desktop.h"
#include "ui/qt/appearance.h"
#include "ui/qt/host_resources.h"
#include "ui/qt/qt_fixture.h"
#include "ui/qt/window_host.h"

namespace tovira::testing {
namespace {

bool inChild() { return PrivateDesktop::inChild(); }

std::filesystem::path screenshotFolder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path() / "main_window_screens";
}

TEST(MainWindowOnX11Test, TheWindowDrawsInBothLooks) {
    if (inChild()) GTEST_SKIP() << "this is the child";
    const PrivateDesktop desktop({.width = 1400, .height = 900});
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    const auto child = desktop.runThisProgram("MainWindowOnX11Child.*", 120);
    EXPECT_TRUE(child.passed(1)) << child.output;
}

class MainWindowOnX11Child : public ::testing::Test, public MainWindowFixture {
protected:
    void SetUp() override {
        if (!inChild()) GTEST_SKIP() << "runs inside MainWindowOnX11Test's own X server";
        qt::testing::application();
        startQueue();
        windows.addScene({.id = "main",
                          .title = "Tovira",
                          .content = [this] { return kit::View(view()); },
                          .defaultSize = kit::Size{1180, 780},
                          .minimumSize = kit::Size{MainView::minimumWidth, MainView::minimumHeight}});
    }

    // Opens the window in `scheme`, lets it settle and saves what it shows.
    QImage shoot(kit::ColorScheme scheme, const std::string& name) {
        appearance.setForced(scheme);
        windows.openWindow("main");
        qt::SceneWindow* window = windows.window("main");
        EXPECT_TRUE(window);
        if (!window) return {};
        EXPECT_TRUE(qt::testing::waitUntil([&] { return window->isVisible(); }, 20000));
        for (int i = 0; i < 5; ++i) {
            harness.main.drain();
            qt::testing::waitUntil([] { return false; }, 40);
        }
        QImage image = window->grab().toImage();
        std::filesystem::create_directories(screenshotFolder());
        image.save(QString::fromStdString((screenshotFolder() / (name + ".png")).string()));
        return image;
    }

    qt::HostResources host{harness.main, qt::testing::symbolFolder(), Logger(nullptr, "ui")};
    qt::Appearance appearance;
    qt::WindowHost windows{host, appearance};
};

TEST_F(MainWindowOnX11Child, EmptyAndWithMeetingsInBothLooks) {
    const QImage empty = shoot(kit::ColorScheme::light, "main-empty-light");
    ASSERT_FALSE(empty.isNull());
    EXPECT_GE(empty.width(), 1180 * empty.devicePixelRatio() - 1);
    shoot(kit::ColorScheme::dark, "main-empty-dark");
    windows.dismissWindow("main");

    Meeting ready = harness.addMeeting(ProcessingStage::ready);
    ready.title = "Планування релізу";
    ready.duration = 32 * 60;
    ready.segments = {TranscriptSegment{.id = 1, .start = 0, .end = 3, .text = "Почнімо з бюджету на квартал"}};
    ready.summary = MeetingSummary{.overview = "Узгодили бюджет",
                                   .decisions = {SummaryPoint{.text = "Реліз у березні"}},
                                   .actions = {SummaryPoint{.text = "Надіслати план"}, SummaryPoint{.text = "Оцінити"}}};
    harness.store.save(ready);
    Meeting failed = harness.addMeeting(ProcessingStage::failed);
    failed.title = "Дзвінок із клієнтом";
    failed.errorMessage = "Не вдалося розпізнати текст.";
    harness.store.save(failed);
    Meeting waiting = harness.addMeeting(ProcessingStage::waitingForSpeechModel);
    waiting.title = "Щотижнева нарада";
    harness.store.save(waiting);
    Meeting cut = harness.addMeeting(ProcessingStage::interrupted);
    cut.title = "Запис обірвався";
    harness.store.save(cut);

    shoot(kit::ColorScheme::light, "main-meetings-light");
    qt::SceneWindow* window = windows.window("main");
    ASSERT_TRUE(window);
    // The search field is the desktop's own line edit.
    bool hasSearch = false;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        hasSearch = hasSearch || edit->placeholderText() == QStringLiteral("Пошук у назвах і тексті");
    }
    EXPECT_TRUE(hasSearch);
    shoot(kit::ColorScheme::dark, "main-meetings-dark");
    selection.setID(ready.id);
    shoot(kit::ColorScheme::light, "main-meeting-selected-light");
    windows.dismissWindow("main");
}

}  // namespace
}  // namespace tovira::testing
