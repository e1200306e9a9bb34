/*
 * Registers scenes with a WindowHost, opens them by id and checks the windows that result: their
 * size, title, state, menus, shortcuts and closing. A scene is added first and its content is
 * built when its window opens, with view state that lasts as long as that window. Controls are
 * pressed by window id and label, after an update that makes the label current, and events are
 * processed where a close or a resize may still be queued. The later tests put a MenuBarExtra on
 * the same host, which without a tray offers its panel through the host's application menu items.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>

#include <string>
#include <vector>

#include "qt_fixture.h"
#include "ui/qt/menu_bar_extra.h"
#include "ui/qt/window_host.h"

namespace tovira::qt::testing {
namespace {

using namespace kit;

// A counter kept as the window's view state, raised by its button.
struct Counter {
    View body(ViewContext& context) const {
        // The handler asks for the latest count when it runs, so presses that come before a
        // rebuild add up. The label carries the number, which lets a test read the state by
        // looking for "Ще 1".
        const State<int> count = context.state("count", 0);
        return Button("Ще " + std::to_string(*count), [count] { count.set(count.latest() + 1); });
    }
};

// A button that works the window actions of its environment.
struct Opener {
    std::string open;
    std::string dismiss;
    View body(ViewContext& context) const {
        const EnvironmentValues& environment = context.environment();
        // The actions run long after body has returned, so they take copies of the functions and
        // of the ids and hold no reference to the context or to this view.
        auto openWindow = environment.openWindow;
        auto dismissWindow = environment.dismissWindow;
        auto openSettings = environment.openSettings;
        return VStack({Button("Відкрити", [openWindow, target = open] { openWindow(target); }),
                       Button("Закрити", [dismissWindow, target = dismiss] { dismissWindow(target); }),
                       Button("Налаштування…", [openSettings] { openSettings(); })});
    }
};

class WindowHostTest : public QtTest {
protected:
    // Has to stay above windows, which is built from it: members are made in this order and
    // destroyed in the reverse.
    Appearance appearance;
    WindowHost windows{host, appearance};

    static void settle() { QCoreApplication::processEvents(); }
    // False when the window is not open, when no view has the label, or when the view refuses the
    // press. The update comes first because an earlier press may have changed the label looked
    // for.
    bool press(const std::string& id, const std::string& label) {
        SceneWindow* window = windows.window(id);
        if (!window) return false;
        window->view().updateNow();
        auto node = window->view().tree().find(Query::label(label));
        return node && node->press();
    }
};

TEST_F(WindowHostTest, OpeningAnOpenWindowKeepsItAndClosingDropsItsState) {
    windows.addScene({.id = "main", .title = "Tovira", .content = [] { return View(Counter{}); },
                      .defaultSize = Size{1180, 780}, .minimumSize = Size{820, 520}});
    std::vector<std::string> closed;
    Connection connection = windows.windowClosed.connect([&](const std::string& id) { closed.push_back(id); });
    windows.openWindow("main");
    SceneWindow* first = windows.window("main");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Tovira"));
    // The scene's sizes are meant for the views, so they are checked on view() and not on the
    // window around it, which may hold a menu bar as well.
    EXPECT_EQ(first->view().size(), QSize(1180, 780));
    EXPECT_EQ(first->view().minimumSize(), QSize(820, 520));
    ASSERT_TRUE(press("main", "Ще 0"));
    windows.openWindow("main");
    EXPECT_EQ(windows.window("main"), first);
    // The same window with its count still at 1: opening it again did not build it anew.
    EXPECT_TRUE(press("main", "Ще 1"));

    windows.dismissWindow("main");
    // The close is complete only after events have been processed, so the checks come after this.
    settle();
    EXPECT_FALSE(windows.isOpen("main"));
    EXPECT_EQ(closed, std::vector<std::string>{"main"});
    windows.openWindow("main");
    // Back at 0, since the state went away with the closed window.
    EXPECT_TRUE(press("main", "Ще 0"));
    // An id without a scene is passed over and opens nothing.
    windows.openWindow("nowhere");
    EXPECT_FALSE(windows.isOpen("nowhere"));
}

TEST_F(WindowHostTest, ViewsOpenAndCloseWindowsByIdAndTheSettings) {
    // Both ids name the same window, so the first button opens what the second one closes.
    windows.addScene({.id = "main", .title = "Tovira", .content = [] { return View(Opener{"onboarding", "onboarding"}); }});
    // Asks for its title bar to be hidden, which must not make the window frameless, as checked
    // further down.
    windows.addScene({.id = "onboarding", .title = "Знайомство з Tovira", .content = [] { return View(Counter{}); },
                      .sizesToContent = true, .hidesTitleBar = true});
    windows.addScene({.id = WindowHost::settingsId, .title = "Налаштування", .content = [] { return View(Counter{}); },
                      .sizesToContent = true});
    windows.openWindow("main");
    ASSERT_TRUE(press("main", "Відкрити"));
    EXPECT_TRUE(windows.isOpen("onboarding"));
    // Its close control is the window manager's.
    EXPECT_FALSE(windows.window("onboarding")->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(press("main", "Закрити"));
    settle();
    EXPECT_FALSE(windows.isOpen("onboarding"));
    ASSERT_TRUE(press("main", "Налаштування…"));
    EXPECT_TRUE(windows.isOpen(WindowHost::settingsId));
}

TEST_F(WindowHostTest, AWindowSizedToItsContentFollowsIt) {
    // Read anew at each build, as the content closure captures it by reference.
    double width = 320;
    windows.addScene({.id = "onboarding", .title = "Знайомство з Tovira",
                      .content = [&] { return Rectangle().frame(width, 200); }, .sizesToContent = true,
                      .hidesTitleBar = true});
    windows.openWindow("onboarding");
    SceneWindow& window = *windows.window("onboarding");
    settle();
    EXPECT_EQ(window.size(), QSize(320, 200));
    width = 480;
    window.view().tree().setNeedsBuild();
    // Two rounds of events: the first lets the views rebuild, and a resize queued by that may need
    // another round to reach the window.
    settle();
    settle();
    EXPECT_EQ(window.size(), QSize(480, 200));
}

TEST_F(WindowHostTest, MenusAreNativeAndTheApplicationsEntriesJoinTheFirst) {
    std::vector<std::string> log;
    windows.addScene({.id = "main", .title = "Tovira", .content = [] { return Rectangle(); },
                      .menus = {MenuItem::submenu("Tovira", {MenuItem::button("Перевірити оновлення…", [&] {
                                                                 log.push_back("update");
                                                             })})}});
    windows.openWindow("main");
    // Set while the window is already open, so the bar that exists has to take the new entry in.
    windows.setApplicationMenuItems({MenuItem::button("Панель Tovira", [&] { log.push_back("panel"); })});
    QMenuBar* bar = windows.window("main")->menuBar();
    ASSERT_EQ(bar->actions().size(), 1);
    QMenu* menu = bar->actions()[0]->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("Tovira"));
    const auto actions = menu->actions();
    // The scene's own entry, a separator, then the application's entry; the separator is an action
    // too, which is why the last one is at index 2.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    actions[0]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"update", "panel"}));
}

// The application's keys work in every window: through the menu bar where
// it shows them, as window shortcuts elsewhere; a dialog-like window closes
// on Escape and Ctrl+W, asking first as the user's close does.
TEST_F(WindowHostTest, TheApplicationsKeysWorkInEveryWindowAndEscapeClosesADialog) {
    std::vector<std::string> log;
    const std::vector<MenuItem> commands{
        MenuItem::button("Записати зустріч", [&] { log.push_back("record"); }).keyboardShortcut(KeyboardShortcut::character("r")),
        MenuItem::button("Налаштування…", [&] { log.push_back("settings"); }).keyboardShortcut(KeyboardShortcut::character(",")),
        MenuItem::divider(),
        MenuItem::button("Вийти з Tovira", [&] { log.push_back("quit"); }).keyboardShortcut(KeyboardShortcut::character("q")),
    };
    windows.addScene({.id = "main", .title = "Tovira", .content = [] { return Rectangle(); }});
    windows.addScene({.id = WindowHost::settingsId, .title = "Налаштування", .content = [] { return View(Counter{}); },
                      .sizesToContent = true, .closesByKeys = true});
    windows.openWindow("main");
    windows.openWindow(WindowHost::settingsId);
    // At this point no window has a menu bar, so the keys belong to the windows. The menus set
    // next bring the same keys to the main window, which must then give up its own copies: Qt runs
    // neither of two actions that claim one key in the same window.
    windows.setApplicationShortcuts(commands);
    windows.setMenus("main", {MenuItem::submenu("Tovira", commands)});

    // The menu bar shows the keys beside the entries and owns them.
    const auto entries = windows.window("main")->menuBar()->actions()[0]->menu()->actions();
    // Three commands and the divider at index 2, so the quit entry is at index 3.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(entries[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(entries[3]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(windows.window("main")->actions().isEmpty()) << "a key taken twice in one window";

    // A window without a menu bar answers to them all the same.
    SceneWindow& settings = *windows.window(WindowHost::settingsId);
    std::vector<QKeySequence> keys;
    // The divider has no key and yields no action here: three come out of the four items, in the
    // order given.
    for (QAction* action : settings.actions()) {
        keys.push_back(action->shortcut());
        action->trigger();
    }
    EXPECT_EQ(keys, (std::vector<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::Key_Comma),
                                               QKeySequence(Qt::CTRL | Qt::Key_Q)}));
    EXPECT_EQ(log, (std::vector<std::string>{"record", "settings", "quit"}));

    const auto pressKey = [&](const std::string& id, int key, Qt::KeyboardModifiers modifiers) {
        // Sent straight to the views, so the key takes the path of an ordinary key press and not
        // that of a shortcut. The window is looked up on each call and has to be open.
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&windows.window(id)->view(), &press);
        settle();
    };
    // The main window is not a dialog: Escape leaves it.
    pressKey("main", Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(windows.isOpen("main"));
    bool mayClose = false;
    // Asked before a close by key goes through. With false the window stays, and the same key
    // closes it once the answer is true.
    windows.mayClose = [&](const std::string&) { return mayClose; };
    pressKey(WindowHost::settingsId, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(windows.isOpen(WindowHost::settingsId)) << "closed though the host said no";
    mayClose = true;
    pressKey(WindowHost::settingsId, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(windows.isOpen(WindowHost::settingsId));
    // Escape has closed the window, so it is opened again for the second way of closing it.
    windows.openWindow(WindowHost::settingsId);
    pressKey(WindowHost::settingsId, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(windows.isOpen(WindowHost::settingsId));
}

// Under a menu bar the views start lower in the window: what is drawn
// on device pixels (symbols, translucent layers, shadows) must move with
// them, as plain shapes do.
TEST_F(WindowHostTest, UnderAMenuBarEveryKindOfDrawingLandsInItsRow) {
    const Color red = Color::rgb(1, 0, 0);
    const Color blue = Color::rgb(0, 0, 1);
    const Color green = Color::rgb(0, 0.8, 0);
    // The three rows are 30 high and start at the top left: the symbol has 0 to 30, the
    // translucent layer 30 to 60, the shape with its shadow 60 to 90. White fills the rest, so
    // each colour can be told apart.
    windows.addScene(
        {.id = "main",
         .title = "Tovira",
         .content =
             [=] {
                 View translucent = ZStack({Rectangle().fill(blue).frame(40, 20), Rectangle().fill(blue).frame(20, 20)})
                                        .opacity(0.6);
                 View rows = VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                                    {Image("mic").font(Font::system(20)).foreground(red).frame(40, 30),
                                     translucent.frame(40, 30),
                                     RoundedRectangle(4).fill(green).frame(40, 20).shadow(Color::black().opacity(0.3), 2).frame(40, 30)});
                 return rows.frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
                     .background(Color::white());
             },
         .defaultSize = Size{200, 200},
         .menus = {MenuItem::submenu("Tovira", {MenuItem::button("Вийти з Tovira", [] {})})}});
    windows.openWindow("main");
    SceneWindow& window = *windows.window("main");
    settle();
    // How far the menu bar pushes the views down. If it were 0, drawing that ignores the shift
    // would pass unnoticed, hence the check that follows.
    const int top = window.view().mapTo(&window, QPoint(0, 0)).y();
    ASSERT_GT(top, 0) << "no menu bar above the views";
    // The whole window is drawn, not the views alone, since the shift exists only inside the
    // window.
    const QImage shot = window.grab().toImage();
    const double ratio = shot.devicePixelRatio();

    // The rows of the views, in points, where a colour of its own shows
    // (the menu bar's own text left out).
    const auto rowsOf = [&](auto isColour) {
        int first = -1, last = -1;
        for (int y = int(top * ratio); y < shot.height(); ++y) {
            for (int x = 0; x < int(60 * ratio) && x < shot.width(); ++x) {
                if (!isColour(shot.pixel(x, y))) continue;
                if (first < 0) first = int(y / ratio);
                last = int(y / ratio);
            }
        }
        return std::pair{first - top, last - top};
    };
    const auto [redTop, redBottom] = rowsOf([](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; });
    EXPECT_GT(redTop, 0) << "no symbol drawn in its row";
    EXPECT_LT(redBottom, 30) << "the symbol is drawn below its row";
    // Blue at 0.6 over white comes to about 102, 102, 255, so red and green are allowed up to 180.
    // Pure blue would be too strict a test for a blended layer.
    const auto [blueTop, blueBottom] = rowsOf([](QRgb c) { return qBlue(c) > 200 && qRed(c) < 180 && qGreen(c) < 180; });
    EXPECT_GE(blueTop, 30) << "the translucent layer is drawn above its row";
    EXPECT_LT(blueBottom, 60) << "the translucent layer is drawn below its row";
    // The fill's 0.8 is 204 in the image. The shape is 20 high in a row of 30, which leaves space
    // around it for the shadow.
    const auto [greenTop, greenBottom] = rowsOf([](QRgb c) { return qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80; });
    EXPECT_GE(greenTop, 60);
    EXPECT_LT(greenBottom, 90);
    // The shadow is grey, around the green shape, not a menu bar's height off it.
    const auto [shadowTop, shadowBottom] = rowsOf([](QRgb c) {
        return qRed(c) < 235 && qRed(c) > 120 && std::abs(qRed(c) - qGreen(c)) < 6 && std::abs(qRed(c) - qBlue(c)) < 6;
    });
    // The blur reaches past the shape, so 8 points of slack are given on both sides.
    EXPECT_GE(shadowTop, 60 - 8);
    EXPECT_LT(shadowBottom, 90 + 8);
}

// A page that names the window while it is open.
struct TitledPage {
    View body(ViewContext& context) const {
        const State<bool> open = context.state("open", false);
        View toggle = Button(*open ? "Закрити" : "Відкрити", [open] { open.set(!open.latest()); });
        // The title is set in the open state alone, so closing the page takes it away and does not
        // replace it with another.
        return *open ? toggle.navigationTitle("Планування релізу") : toggle;
    }
};

TEST_F(WindowHostTest, TheWindowIsTitledByItsViewsElseByItsScene) {
    windows.addScene({.id = "main", .title = "Tovira", .content = [] { return View(TitledPage{}); }});
    windows.openWindow("main");
    SceneWindow* window = windows.window("main");
    ASSERT_NE(window, nullptr);
    // The title comes from the built views, so they are brought up to date before each look. The
    // press helper updates before it presses, not after, which is why the calls below repeat this.
    window->view().updateNow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tovira"));
    ASSERT_TRUE(press("main", "Відкрити"));
    window->view().updateNow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Планування релізу"));
    ASSERT_TRUE(press("main", "Закрити"));
    window->view().updateNow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tovira"));
}

class MenuBarExtraTest : public WindowHostTest {
protected:
    // The width is fixed and the padding is vertical, so the panel must come out exactly 300 wide.
    static View panelContent() {
        return VStack({Text("Записати зустріч"), Text("Вийти з Tovira")}).frame({.width = 300}).padding(Edges::vertical, 8);
    }
};

// Offscreen there is no system tray: the panel is reached from the menu.
TEST_F(MenuBarExtraTest, WithoutATrayThePanelOpensFromTheApplicationMenu) {
    windows.addScene({.id = "main", .title = "Tovira", .content = [] { return Rectangle(); }});
    MenuBarExtra extra(windows, panelContent, "Панель Tovira");
    ASSERT_FALSE(extra.hasTray());
    // The entry is added before a window exists; the host keeps it and gives it to the window
    // opened next.
    extra.setInserted(true);
    windows.openWindow("main");
    QMenuBar* bar = windows.window("main")->menuBar();
    // The scene has no menus of its own, so the bar exists for the application's entry alone, and
    // no separator is put before it.
    ASSERT_EQ(bar->actions().size(), 1);
    const auto entries = bar->actions()[0]->menu()->actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Панель Tovira"));
    entries[0]->trigger();
    EXPECT_TRUE(extra.isPanelShown());
    EXPECT_EQ(extra.panel().width(), 300);
    EXPECT_TRUE(extra.panel().tree().find(Query::text("Вийти з Tovira")));

    // Taking the extra out also hides the panel that was open and withdraws the entry from the
    // host.
    extra.setInserted(false);
    EXPECT_FALSE(extra.isPanelShown());
    EXPECT_TRUE(windows.applicationMenuItems().empty());
}

// Qt tells that a window of ours lost the focus only a moment after it did,
// as X11 reports it: heard after the panel opened yet before the panel had
// the focus, the loss is not the panel's. Once the panel had it, turning to
// another window closes it.
TEST_F(MenuBarExtraTest, ALateFocusLossOfAnotherWindowLeavesTheJustOpenedPanel) {
    windows.addScene({.id = "main", .title = "Tovira", .content = [] { return Rectangle(); }});
    MenuBarExtra extra(windows, panelContent, "Панель Tovira");
    extra.setInserted(true);
    windows.openWindow("main");
    QWidget* main = windows.window("main");
    main->activateWindow();
    // Activation is carried out by the platform later, so the focus is waited for. The main window
    // must really have it before the panel opens.
    ASSERT_TRUE(waitUntil([&] { return qGuiApp->focusWindow() == main->windowHandle(); }, 5000));

    extra.showPanel();
    // Emitted by hand to stand for the late report; a null window means that none of the
    // application's windows has the focus.
    Q_EMIT qGuiApp->focusWindowChanged(nullptr);
    EXPECT_TRUE(extra.isPanelShown()) << "a loss of the focus from before the panel opened closed it";

    // The panel has to have had the focus before the next switch, or that switch would be one more
    // early loss that it ignores.
    ASSERT_TRUE(waitUntil([&] { return qGuiApp->focusWindow() == extra.panel().windowHandle(); }, 5000));
    main->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return !extra.isPanelShown(); }, 5000)) << "the panel stayed when it lost the focus";
}

// The icon is a template: whatever it is drawn in, only its coverage
// counts, in the ink of the desktop's look.
TEST_F(MenuBarExtraTest, TheIconIsATemplateInTheDesktopsInk) {
    MenuBarExtra extra(windows, panelContent, "Панель Tovira");
    DrawingList drawing;
    // Red on purpose: no trace of it may be left in the icon.
    drawing.commands.push_back(draw::Fill{Path::rect({{4, 4}, {10, 10}}), {.color = {1, 0, 0, 1}}});
    extra.setTemplateImage({18, 18}, drawing, "Tovira");
    const QImage icon = extra.iconImage();
    ASSERT_EQ(icon.size(), QSize(18, 18));
    // This point lies inside the filled square and has the ink at full opacity. The other one lies
    // outside and must stay clear, so the square's shape survives while its colour does not.
    EXPECT_EQ(icon.pixel(9, 9), qRgba(0x17, 0x17, 0x1A, 255));
    EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0);
    EXPECT_EQ(extra.trayIcon().toolTip(), QStringLiteral("Tovira"));

    // A symbol takes the place of the template image and brings its own tooltip along.
    extra.setSymbol("mic.fill", "Диктовка");
    EXPECT_FALSE(extra.iconImage().isNull());
    EXPECT_EQ(extra.trayIcon().toolTip(), QStringLiteral("Диктовка"));
}

}  // namespace
}  // namespace tovira::qt::testing
