#pragma once

#include "ui/qt/qt_keywords.h"

#include <QAction>
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.h"
#include "ui/kit/environment.h"
#include "ui/qt/appearance.h"
#include "ui/qt/host_resources.h"
#include "ui/qt/view_widget.h"
#include "ui/qt/window_scene.h"

namespace tovira::qt {

class WindowHost;

// The top-level window of a scene: its views, under a menu bar when the
// scene has menus.
class SceneWindow final : public QMainWindow {
public:
    SceneWindow(WindowHost& host, const WindowScene& scene);
    ~SceneWindow() override;

    ViewWidget& view() { return *view_; }
    void setMenus(std::vector<kit::MenuItem> menus);
    // The application's keys that the menu bar does not already answer to.
    void refreshShortcuts();
    // Closes as the window manager's close does: asked of the host first.
    void closeAsUser();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // In the middle of the primary screen, with the window manager's frame
    // when it is known.
    void centre();

    WindowHost& host_;
    std::string id_;
    bool closesByKeys_;
    bool centredInFrame_ = false;
    std::vector<kit::MenuItem> menus_;
    std::vector<std::unique_ptr<QAction>> shortcuts_;
    ViewWidget* view_;
    // The views' navigation title, else the scene's.
    Connection title_;
};

// The application's windows by id: opening one that is open brings it to
// the front, closing one drops its views. Every window's views get the
// appearance (with the desktop's contrast and reduce motion) and the window
// actions (open and dismiss by id, open the settings) in their environment;
// changing the appearance repaints every window at once, native widgets
// included. Main thread only.
class WindowHost {
public:
    // The settings scene's id.
    static constexpr const char* settingsId = "settings";

    WindowHost(HostResources& resources, Appearance& appearance);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Adds a scene; one with the id of an earlier one replaces it (an open
    // window keeps its content until it closes).
    void addScene(WindowScene scene);
    void openWindow(const std::string& id);
    void dismissWindow(const std::string& id);
    void openSettings() { openWindow(settingsId); }

    bool isOpen(const std::string& id) const;
    SceneWindow* window(const std::string& id) const;
    // Entries added to the first menu of every window's menu bar.
    void setApplicationMenuItems(std::vector<kit::MenuItem> items);
    const std::vector<kit::MenuItem>& applicationMenuItems() const { return applicationItems_; }
    // Replaces a scene's menus, in its open window too.
    void setMenus(const std::string& id, std::vector<kit::MenuItem> menus);
    // The application's commands whose keys work in every window, whether
    // or not its menu bar shows them.
    void setApplicationShortcuts(std::vector<kit::MenuItem> items);
    const std::vector<kit::MenuItem>& applicationShortcuts() const { return shortcuts_; }

    // What the views of a window get: the appearance (or `forced`), the
    // desktop's contrast and reduce motion, and the window actions.
    kit::EnvironmentValues environment(std::optional<kit::ColorScheme> forced = std::nullopt);
    // The environment changed: views hosted outside this host's windows
    // take the new one.
    Signal<> environmentChanged;
    // A window was made and shown, however it was asked for (by the
    // application, or by views through the open-window action).
    Signal<std::string> windowMade;
    // A window was closed, by the user or by dismissal.
    Signal<std::string> windowClosed;
    // Asked before the user closes a window (not when the application
    // dismisses one): false keeps it open.
    std::function<bool(const std::string& id)> mayClose;

    HostResources& resources() { return resources_; }
    Appearance& appearance() { return appearance_; }

private:
    friend class SceneWindow;
    void closed(const std::string& id);
    void applyAppearance();

    HostResources& resources_;
    Appearance& appearance_;
    std::map<std::string, WindowScene> scenes_;
    std::map<std::string, std::unique_ptr<SceneWindow>> windows_;
    std::vector<kit::MenuItem> applicationItems_;
    std::vector<kit::MenuItem> shortcuts_;
    Connection appearanceConnection_;
};

}  // namespace tovira::qt
