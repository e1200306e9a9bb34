/*
 * Opens, tracks and closes top-level windows made from stored scenes. WindowHost keeps two maps by
 * id, the scenes and the open windows; openWindow builds a SceneWindow from its scene, and the
 * window's close event hands control back to closed(), which gives up ownership and announces it.
 * Menus and application shortcuts live in the host and are pushed into open windows when they
 * change. An appearance change sets the application palette first, then gives each open window a
 * fresh environment.
 */
#include "ui/qt/window_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include "ui/qt/key_mapping.h"
#include "ui/qt/native_menu.h"
#include "ui/qt/widget_palette.h"

namespace tovira::qt {

namespace {

// Rounds up so that a fractional size is not cut: a width of 300.2 gives 301.
QSize qsize(kit::Size s) { return QSize(int(std::ceil(s.width)), int(std::ceil(s.height))); }

// The keys the entries of `menu` and its submenus answer to.
void collectShortcuts(const QMenu& menu, QList<QKeySequence>& taken) {
    for (const QAction* action : menu.actions()) {
        if (action->menu()) collectShortcuts(*action->menu(), taken);
        if (!action->shortcut().isEmpty()) taken.append(action->shortcut());
    }
}

}  // namespace

// The order matters: the view exists before the menus and the sizing use it, and the menus are set
// before the size is chosen because the default size adds the menu bar's height.
SceneWindow::SceneWindow(WindowHost& host, const WindowScene& scene)
    : host_(host), id_(scene.id), closesByKeys_(scene.closesByKeys) {
    setWindowTitle(QString::fromStdString(scene.title));
    auto view = std::make_unique<ViewWidget>(host.resources(), scene.content, host.environment(), this);
    view_ = view.get();
    // The main window takes ownership here; view_ stays a plain pointer to the same widget.
    setCentralWidget(view.release());
    // The scene's title is captured by value, so the fallback still works if the host later
    // replaces the scene.
    title_ = view_->tree().navigationTitleChanged.connect([this, title = scene.title] {
        setWindowTitle(QString::fromStdString(view_->tree().navigationTitle().value_or(title)));
    });
    if (scene.hidesTitleBar) view_->setBackgroundDrag(ViewWidget::BackgroundDrag::windowManager);
    setMenus(scene.menus);
    if (scene.sizesToContent) {
        // The content decides the size: the window follows it, the user does not.
        view_->setSizesWindowToContent(true);
        layout()->setSizeConstraint(QLayout::SetFixedSize);
        view_->updateNow();
        adjustSize();
    } else {
        if (scene.minimumSize) view_->setMinimumSize(qsize(*scene.minimumSize));
        // The default size is meant for the content, so the bar's height is added: 400 by 300
        // under a bar 24 high opens at 400 by 324. Without menus menuWidget() is null and nothing
        // is added.
        resize(scene.defaultSize ? qsize(*scene.defaultSize) + QSize(0, menuWidget() ? menuWidget()->sizeHint().height() : 0)
                                 : view_->sizeHint());
    }
    centre();
}

void SceneWindow::centre() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The window manager's frame, once it has put one around the window.
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // move() places the frame's corner, so the frame is what gets centred. An 800 by 600 window
    // with margins of 4 at the sides and bottom and 30 on top makes a frame of 808 by 634.
    QRect frame = rect().marginsAdded(margins);
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
    // Stays false while the margins are unknown, which lets event() try again; once true, later
    // moves by the user are left alone.
    centredInFrame_ = !margins.isNull();
}

bool SceneWindow::event(QEvent* event) {
    // The frame comes after the window is shown, and moves it: centred
    // again once, frame and all.
    if (event->type() == QEvent::Move && !centredInFrame_ && windowHandle() &&
        !windowHandle()->frameMargins().isNull()) {
        centre();
    }
    return QMainWindow::event(event);
}

SceneWindow::~SceneWindow() = default;

// Expects the scene's own menus, without the application's entries, since those are appended on
// each call and would otherwise pile up.
void SceneWindow::setMenus(std::vector<kit::MenuItem> menus) {
    menus_ = std::move(menus);
    // Entries of the application go at the end of the first menu.
    if (!host_.applicationMenuItems().empty()) {
        if (menus_.empty()) menus_.push_back(kit::MenuItem::submenu("Tovira", {}));
        auto& first = menus_.front().children;
        if (!first.empty()) first.push_back(kit::MenuItem::divider());
        first.insert(first.end(), host_.applicationMenuItems().begin(), host_.applicationMenuItems().end());
    }
    if (menus_.empty()) {
        setMenuWidget(nullptr);
        // The keys the removed bar answered to are free again, so the application's shortcuts are
        // worked out anew.
        refreshShortcuts();
        return;
    }
    auto bar = std::make_unique<QMenuBar>(this);
    const kit::Rgba iconColor = kit::Color::primaryLabel().resolved(host_.appearance().effective());
    for (std::size_t i = 0; i < menus_.size(); ++i) {
        QMenu* menu = bar->addMenu(QString::fromStdString(menus_[i].title));
        addMenuItems(*menu, menus_[i].children, host_.resources().symbols, iconColor,
                     [this, i](const std::vector<std::size_t>& path) {
                         // The path starts inside one menu, while choose() is given the whole
                         // list, so the menu's index goes in front: entry 2 of menu 1 becomes {1,
                         // 2}.
                         std::vector<std::size_t> full{i};
                         full.insert(full.end(), path.begin(), path.end());
                         kit::MenuRequest{{}, menus_}.choose(full);
                     });
    }
    setMenuBar(bar.release());
    // Must follow setMenuBar, because the taken keys are read from the bar now in place.
    refreshShortcuts();
}

void SceneWindow::refreshShortcuts() {
    for (const auto& action : shortcuts_) removeAction(action.get());
    shortcuts_.clear();
    // A key the menu bar answers to stays its: two entries on one key in a
    // window would leave Qt choosing neither.
    QList<QKeySequence> taken;
    if (auto* bar = qobject_cast<QMenuBar*>(menuWidget())) {
        for (const QAction* action : bar->actions()) {
            if (action->menu()) collectShortcuts(*action->menu(), taken);
        }
    }
    for (const kit::MenuItem& item : host_.applicationShortcuts()) {
        if (!item.shortcut || item.kind != kit::MenuItem::Kind::action) continue;
        const QKeySequence keys = keySequence(*item.shortcut);
        if (keys.isEmpty() || taken.contains(keys)) continue;
        auto action = std::make_unique<QAction>(QString::fromStdString(item.title));
        action->setShortcut(keys);
        action->setEnabled(item.isEnabled);
        // The action is copied into the handler, so it does not depend on the host's list staying
        // unchanged.
        QObject::connect(action.get(), &QAction::triggered, this, [run = item.action] {
            if (run) run();
        });
        // Adding the action to the window makes its key work there without a visible menu entry.
        addAction(action.get());
        shortcuts_.push_back(std::move(action));
    }
}

void SceneWindow::closeAsUser() {
    // Asked here because close() sends a close event that is not spontaneous, for which closeEvent
    // does not ask.
    if (host_.mayClose && !host_.mayClose(id_)) return;
    close();
}

void SceneWindow::keyPressEvent(QKeyEvent* event) {
    // What the views and the native editors left: a dialog-like window's
    // closing keys.
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    if (closesByKeys_ && (escape || event->matches(QKeySequence::Close))) {
        event->accept();
        closeAsUser();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void SceneWindow::closeEvent(QCloseEvent* event) {
    // Spontaneous means the request came from the window system. A close from dismissWindow() or
    // closeAsUser() skips the question, so dismissal cannot be refused and the user is not asked
    // twice.
    if (event->spontaneous() && host_.mayClose && !host_.mayClose(id_)) {
        event->ignore();
        return;
    }
    event->accept();
    host_.closed(id_);
}

WindowHost::WindowHost(HostResources& resources, Appearance& appearance) : resources_(resources), appearance_(appearance) {
    appearanceConnection_ = appearance_.changed.connect([this] { applyAppearance(); });
    QApplication::setPalette(widgetPalette(appearance_.effective(), appearance_.contrast()));
}

// The windows refer to this host, so they go while its other members still exist. Destroying them
// this way does not reach SceneWindow::closeEvent, so windowClosed is not emitted.
WindowHost::~WindowHost() { windows_.clear(); }

void WindowHost::addScene(WindowScene scene) {
    std::string id = scene.id;
    scenes_[id] = std::move(scene);
}

void WindowHost::openWindow(const std::string& id) {
    if (auto open = windows_.find(id); open != windows_.end()) {
        SceneWindow& window = *open->second;
        if (window.isMinimized()) window.showNormal();
        window.show();
        window.raise();
        window.activateWindow();
        return;
    }
    auto scene = scenes_.find(id);
    if (scene == scenes_.end()) return;
    auto window = std::make_unique<SceneWindow>(*this, scene->second);
    SceneWindow& shown = *window;
    // Stored before it is shown, so isOpen() and window() already find it while show() runs.
    windows_[id] = std::move(window);
    shown.show();
    shown.raise();
    shown.activateWindow();
    windowMade.emit(id);
}

void WindowHost::dismissWindow(const std::string& id) {
    // The close event leads to closed(), which erases this entry, so the iterator must not be used
    // after close().
    if (auto open = windows_.find(id); open != windows_.end()) open->second->close();
}

bool WindowHost::isOpen(const std::string& id) const { return windows_.contains(id); }

SceneWindow* WindowHost::window(const std::string& id) const {
    auto open = windows_.find(id);
    return open == windows_.end() ? nullptr : open->second.get();
}

void WindowHost::setMenus(const std::string& id, std::vector<kit::MenuItem> menus) {
    auto scene = scenes_.find(id);
    if (scene == scenes_.end()) return;
    // Kept in the scene too, so that the next window opened from it gets the new menus.
    scene->second.menus = std::move(menus);
    if (SceneWindow* open = window(id)) open->setMenus(scene->second.menus);
}

void WindowHost::setApplicationShortcuts(std::vector<kit::MenuItem> items) {
    shortcuts_ = std::move(items);
    for (auto& [id, window] : windows_) window->refreshShortcuts();
}

void WindowHost::setApplicationMenuItems(std::vector<kit::MenuItem> items) {
    applicationItems_ = std::move(items);
    for (auto& [id, window] : windows_) {
        // Rebuilt from the scene's menus, since the window's own copy already contains the
        // previous application entries.
        if (auto scene = scenes_.find(id); scene != scenes_.end()) window->setMenus(scene->second.menus);
    }
}

// The actions capture this host, so an environment handed out must not call them after the host is
// gone.
kit::EnvironmentValues WindowHost::environment(std::optional<kit::ColorScheme> forced) {
    kit::EnvironmentValues environment;
    environment.colorScheme = forced.value_or(appearance_.effective());
    environment.colorSchemeContrast = appearance_.contrast();
    environment.reduceMotion = appearance_.reduceMotion();
    environment.openWindow = [this](const std::string& id) { openWindow(id); };
    environment.dismissWindow = [this](const std::string& id) { dismissWindow(id); };
    environment.openSettings = [this] { openSettings(); };
    return environment;
}

void WindowHost::closed(const std::string& id) {
    auto open = windows_.find(id);
    if (open == windows_.end()) return;
    // The window goes once its close event is over.
    open->second.release()->deleteLater();
    windows_.erase(open);
    // Emitted after the erase, so a listener sees the id as closed and may open it again.
    windowClosed.emit(id);
}

void WindowHost::applyAppearance() {
    QApplication::setPalette(widgetPalette(appearance_.effective(), appearance_.contrast()));
    for (auto& [id, window] : windows_) window->view().setEnvironment(environment());
    environmentChanged.emit();
}

}  // namespace tovira::qt
