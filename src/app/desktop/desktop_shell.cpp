/*
 * Joins the application object to its Qt windows, tray icon, alerts and recording pill. present()
 * registers the scenes and connects the observers, and from then on changes in the recorder and
 * the dictation controller redraw the tray label, while a recording's start also rebuilds the
 * menus. Closing a window passes through mayCloseWindow beforehand and windowClosed afterwards;
 * both matter only where there is no tray to keep the application reachable. Quitting goes through
 * the application delegate, except on endBySignal, which stops the recorder without asking. The
 * shared app_ pointer is null before present() and after dismantle(), and quitting_ marks an exit
 * already agreed, so late callbacks check them first.
 */
#include "app/desktop/desktop_shell.h"

#include "platform/linux/audio/pulse_audio_player.h"

#include <QApplication>

#include "platform/linux/desktop/detached_process.h"
#include "ui/qt/pill_window.h"
#include "ui/qt/dictation_panel_window.h"
#include "ui/qt/screens.h"
#include <QCursor>

#include <algorithm>
#include "app/menu_bar_label.h"

namespace tovira {

// logger_ takes a copy and resources_ the moved original, so logger_ has to be declared ahead of
// resources_: members are initialised in the order of their declaration.
DesktopShell::DesktopShell(MainQueue& queue, const std::filesystem::path& symbols, Logger logger)
    : queue_(queue), logger_(logger), resources_(queue, symbols, std::move(logger)), appearance_(&desktopScheme_, &desktopAccessibility_), windows_(resources_, appearance_) {}

DesktopShell::~DesktopShell() {
    // The tray panel's views read the application's objects: they go first.
    tray_.reset();
    alerts_.clear();
}

void DesktopShell::present(ToviraApp& app) {
    // Set before anything else because refreshCommands, refreshLabel and the observers below read
    // the application through it.
    app_ = &app;
    app.appDelegate().applicationWillFinishLaunching();

    // Windows to open at launch are only collected here and opened at the very end, once
    // windowMade is connected; opened earlier, the main window would be made without
    // followMainWindow hearing of it.
    std::vector<std::string> opening;
    for (AppScene& scene : app.scenes()) {
        if (scene.launch != AppScene::Launch::suppressed) opening.push_back(scene.id);
        sceneIDs_.push_back(scene.id);
        if (scene.showsApplicationMenu) menuScenes_.push_back(scene.id);
        windows_.addScene(qt::WindowScene{.id = scene.id,
                                          .title = scene.title,
                                          .content = scene.content,
                                          .defaultSize = scene.defaultSize,
                                          .minimumSize = scene.minimumSize,
                                          .sizesToContent = scene.sizesToContent,
                                          .hidesTitleBar = scene.hidesTitleBar,
                                          .closesByKeys = scene.closesByKeys});
    }
    // Runs after the loop, when menuScenes_ is complete; a scene added later would have no menu
    // until the next refresh.
    refreshCommands();

    // The panel's content refers to the application by reference, so the tray must be gone before
    // the application is; dismantle() sees to that.
    tray_ = std::make_unique<qt::MenuBarExtra>(windows_, [&app] { return app.menuContent(); }, "Tovira");
    refreshLabel();
    CallRecorder& recorder = app.recorder();
    connections_.push_back(recorder.startedAt().observe([this](const auto&) {
        refreshLabel();
        refreshCommands();
    }));
    // A start under way changes the commands but not the label, which takes no account of it.
    connections_.push_back(recorder.isStarting().observe([this](const auto&) { refreshCommands(); }));
    connections_.push_back(recorder.elapsed().observe([this](const auto&) { refreshLabel(); }));
    connections_.push_back(recorder.problems().observe([this](const auto&) { refreshLabel(); }));
    if (DictationController* dictation = app.dictation()) {
        connections_.push_back(dictation->phase().observe([this](const auto&) { refreshLabel(); }));
    }
    tray_->setInserted(app.showsMenuBarIcon());
    windows_.mayClose = [this](const std::string& id) { return mayCloseWindow(id); };
    connections_.push_back(windows_.windowClosed.connect([this](const std::string& id) { windowClosed(id); }));
    // Where the window is made: the first run's end and the pill open it
    // through the views' open-window action, not through this shell.
    connections_.push_back(windows_.windowMade.connect([this](const std::string& id) {
        if (id == ToviraApp::mainWindowID) followMainWindow();
    }));
    connections_.push_back(app.observeShowsMenuBarIcon([this] { tray_->setInserted(app_->showsMenuBarIcon()); }));

    for (const std::string& id : opening) openWindow(id);
}

// Shortcuts are set once for the whole application, while the menu goes only to the scenes that
// asked for it, wrapped in a single submenu.
void DesktopShell::refreshCommands() {
    // The record entry says what its key does now.
    std::vector<kit::MenuItem> menu = app_->applicationMenu();
    windows_.setApplicationShortcuts(menu);
    for (const std::string& id : menuScenes_) windows_.setMenus(id, {kit::MenuItem::submenu("Tovira", menu)});
}

void DesktopShell::refreshLabel() {
    CallRecorder& recorder = app_->recorder();
    // Stays idle where the application has no dictation controller.
    MenuBarLabel::Dictation dictation = MenuBarLabel::Dictation::idle;
    if (const DictationController* controller = app_->dictation()) {
        if (controller->phase()->is(DictationPhase::Case::listening)) dictation = MenuBarLabel::Dictation::listening;
        if (controller->phase()->is(DictationPhase::Case::recognizing)) dictation = MenuBarLabel::Dictation::recognizing;
    }
    const MenuBarLabel label = MenuBarLabel::choose(recorder.isRecording(), recorder.elapsed().get(),
                                                    !recorder.problems()->empty(), dictation);
    // An image wins over a symbol; with neither, the tray keeps what it showed before.
    if (label.image) {
        tray_->setTemplateImage(label.image->size, label.image->drawing, label.help);
    } else if (label.symbol) {
        tray_->setSymbol(*label.symbol, label.help);
    }
}

// False before present() and after dismantle(), as well as when the tray object itself reports
// none.
bool DesktopShell::hasTray() const { return tray_ && tray_->hasTray(); }

// Looks only at the other scenes, so the answer doesn't depend on whether the window of this id is
// still open.
bool DesktopShell::isLastOpenWindow(const std::string& id) const {
    return std::none_of(sceneIDs_.begin(), sceneIDs_.end(),
                        [&](const std::string& other) { return other != id && windows_.isOpen(other); });
}

// Refuses only when everything holds at once: no quit under way, no tray, no other scene open, and
// a recording running or starting. With a second scene open, for example, the close is allowed
// even during a recording.
bool DesktopShell::mayCloseWindow(const std::string& id) {
    if (!app_ || quitting_ || hasTray() || !isLastOpenWindow(id)) return true;
    const CallRecorder& recorder = app_->recorder();
    if (!recorder.isRecording() && !recorder.isStarting().get()) return true;
    runAlert(kit::Alert{.title = "Йде запис",
                        .message = "На цьому робочому столі немає панелі з іконками, тож без вікна Tovira не буде "
                                   "видно, а запис триватиме. Зупиніть запис, і тоді вікно можна буде закрити.",
                        .buttons = {{.title = "Зрозуміло", .role = kit::AlertButton::Role::cancel}}});
    return false;
}

void DesktopShell::windowClosed(const std::string& id) {
    // The first-run window's close opens the main window.
    if (id == ToviraApp::onboardingWindowID) return;
    // A turn later: a window that closes to make way for another is not the last.
    queue_.async([this] {
        // Checked when the turn runs, not when it was queued: by then the application may have
        // been dismantled or a quit agreed.
        if (!app_ || quitting_ || hasTray()) return;
        if (std::any_of(sceneIDs_.begin(), sceneIDs_.end(), [&](const std::string& id) { return windows_.isOpen(id); })) {
            return;
        }
        logger_.notice("The last window closed and there is no tray: quitting");
        // Goes through the ordinary quit, so the delegate can still hold it for a recording.
        terminate();
    });
}

// The first call stops the recorder and quits when that is done. A second one finds quitting_ set
// and quits at once, without waiting for the stop.
void DesktopShell::endBySignal() {
    if (!app_ || quitting_) {
        QCoreApplication::quit();
        return;
    }
    quitting_ = true;
    app_->recorder().stopBeforeQuit([] { QCoreApplication::quit(); });
}

// Takes apart what present() built, views before the objects they read. app_ is cleared last, so a
// turn that windowClosed has already queued finds it null and does nothing.
void DesktopShell::dismantle() {
    tray_.reset();
    alerts_.clear();
    for (const std::string& id : sceneIDs_) windows_.dismissWindow(id);
    connections_.clear();
    mainWindowChanges_ = {};
    mainWindow_.reset();
    app_ = nullptr;
}

void DesktopShell::openWindow(const std::string& id) {
    windows_.openWindow(id);
    // Remembered for activate(), which brings this window forward. Windows opened through the
    // views' own action do not pass here and leave it unchanged.
    front_ = id;
}

void DesktopShell::followMainWindow() {
    // Each opening makes a new window: the pill follows the one on screen.
    qt::SceneWindow* window = windows_.window(ToviraApp::mainWindowID);
    // Does nothing if this very window is already followed, so the pill isn't registered twice for
    // it.
    if (!app_ || !window || (mainWindow_ && mainWindow_->isWindow(*window))) return;
    // The old window's connection is dropped before its wrapper is replaced, so the pill hears
    // only from the new one.
    mainWindowChanges_ = {};
    mainWindow_ = std::make_shared<qt::HostedMainWindow>(*window);
    mainWindowChanges_ = mainWindow_->changed.connect([this] {
        if (app_) app_->pill().windowStateChanged();
    });
    // The second argument lets the pill open the main window again through this shell, which also
    // updates front_.
    app_->pill().registerWindow(mainWindow_, [this] { openWindow(ToviraApp::mainWindowID); });
}

void DesktopShell::openSettings() {
    windows_.openSettings();
    front_ = qt::WindowHost::settingsId;
}

void DesktopShell::activate() {
    if (tray_) tray_->hidePanel();
    if (qt::SceneWindow* window = windows_.window(front_)) {
        // Raising alone doesn't bring back a minimised window, so it is restored first.
        if (window->isMinimized()) window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

// The delegate either lets the quit go at once or holds it and answers later through the callback.
// While it holds, quitting_ stays false, so another request reaches the delegate again, which
// keeps its first callback and shows no second question.
void DesktopShell::terminate() {
    if (quitting_ || !app_) {
        QCoreApplication::quit();
        return;
    }
    if (tray_) tray_->hidePanel();
    const auto reply = app_->appDelegate().applicationShouldTerminate([this](bool terminate) {
        // A refusal leaves quitting_ false, so the guards on closing windows keep working.
        quitting_ = terminate;
        if (terminate) QCoreApplication::quit();
    });
    // The delegate doesn't use the callback for this answer, so the quit is made here.
    if (reply == AppDelegate::TerminateReply::terminateNow) {
        quitting_ = true;
        QCoreApplication::quit();
    }
}

void DesktopShell::closeMenuBarPanel() {
    if (tray_) tray_->hidePanel();
}

void DesktopShell::copyText(const std::string& text) { pasteboard_.copyString(text); }

void DesktopShell::openURL(const std::string& url) {
    const char* path = std::getenv("PATH");
    // Without xdg-open on the PATH nothing is opened and nothing is reported.
    if (auto opener = findProgram("xdg-open", path ? path : "")) startDetached(*opener, {"xdg-open", url});
}

void DesktopShell::setAppearance(std::optional<kit::ColorScheme> scheme) { appearance_.setForced(scheme); }

void DesktopShell::runAlert(kit::Alert alert) {
    static std::uint64_t nextID = 1;
    // A copy for the handler, which needs the buttons and their actions after the alert itself has
    // been moved into the request.
    auto shown = std::make_shared<kit::Alert>(alert);
    QWidget* parent = QApplication::activeWindow();
    // The entry is made before its dialog so that the finished handler can name it; a list keeps
    // its address fixed while other alerts come and go.
    auto* slot = &alerts_.emplace_back();
    const auto finished = [this, slot] {
        // Dropped once the dialog has returned from its handler.
        QMetaObject::invokeMethod(
            qApp,
            [this, slot] {
                // Finds the entry by address alone and never reads through the pointer.
                alerts_.remove_if([slot](const auto& entry) { return &entry == slot; });
            },
            Qt::QueuedConnection);
    };
    *slot = std::make_unique<qt::NativeAlert>(
        parent,
        kit::AlertRequest{.id = nextID++,
                          .alert = std::move(alert),
                          .respond =
                              [shown](std::optional<std::size_t> button, const std::string&) {
                                  const kit::AlertButton* chosen = nullptr;
                                  // An index in range picks its button. Otherwise the first cancel
                                  // button stands in: with "Зупинити й вийти" at 0 and "Скасувати"
                                  // as cancel at 1, dismissing without a choice runs the action at
                                  // 1. With no cancel button, nothing runs.
                                  if (button && *button < shown->buttons.size()) chosen = &shown->buttons[*button];
                                  for (const kit::AlertButton& candidate : shown->buttons) {
                                      if (!chosen && candidate.role == kit::AlertButton::Role::cancel) chosen = &candidate;
                                  }
                                  if (chosen && chosen->action) chosen->action();
                              }},
        finished);
}

std::unique_ptr<AudioPlayer> DesktopShell::makeAudioPlayer() {
    return std::make_unique<PulseAudioPlayer>(queue_, playerFiles_);
}

std::unique_ptr<PillPanel> DesktopShell::makePillPanel() { return std::make_unique<qt::PillWindow>(windows_); }

std::vector<kit::Rect> DesktopShell::screens() const { return qt::pillScreens(); }

std::unique_ptr<OverlayPanel> DesktopShell::makeDictationPanel() {
    return std::make_unique<qt::DictationPanelWindow>(windows_);
}

std::vector<OverlayScreen> DesktopShell::screenAreas() const {
    std::vector<OverlayScreen> screens;
    // Keeps the order it is given, since callers expect the primary screen first.
    for (const qt::ScreenArea& area : qt::screenAreas()) screens.push_back({area.frame, area.visibleFrame});
    return screens;
}

kit::Point DesktopShell::pointerLocation() const {
    const QPoint pointer = QCursor::pos();
    return {static_cast<double>(pointer.x()), static_cast<double>(pointer.y())};
}

}  // namespace tovira
