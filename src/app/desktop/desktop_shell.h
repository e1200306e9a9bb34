#pragma once

#include "ui/qt/qt_keywords.h"

#include <QObject>

#include <list>
#include <memory>
#include <optional>
#include <string>

#include "app/app_host.h"
#include "app/tovira_app.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "ui/qt/appearance.h"
#include "ui/qt/host_resources.h"
#include "ui/qt/menu_bar_extra.h"
#include "ui/qt/native_alert.h"
#include "platform/linux/audio/media_audio_file.h"
#include "ui/qt/pill_window.h"
#include "ui/qt/portal_accessibility.h"
#include "ui/qt/portal_color_scheme.h"
#include "ui/qt/qt_pasteboard.h"
#include "ui/qt/window_host.h"

namespace tovira {

// The application on the desktop: its windows by id, the tray icon with its
// panel, the look, alerts, the clipboard and quitting through the quit
// guard. Made before the application object, which it serves, and shown
// once that exists. Main thread only.
class DesktopShell final : public AppHost {
public:
    DesktopShell(MainQueue& queue, const std::filesystem::path& symbols, Logger logger);
    ~DesktopShell() override;

    // Puts the stored look in place, adds the windows and the tray icon and
    // opens the windows that open at launch.
    void present(ToviraApp& app);
    // SIGINT or SIGTERM: a running recording is stopped and saved without
    // asking, then the application quits.
    void endBySignal();
    // Closes the windows and the tray panel, whose views read the
    // application's objects, before those go.
    void dismantle();

    void openWindow(const std::string& id) override;
    void openSettings() override;
    void activate() override;
    void terminate() override;
    void closeMenuBarPanel() override;
    void copyText(const std::string& text) override;
    void openURL(const std::string& url) override;
    void setAppearance(std::optional<kit::ColorScheme> scheme) override;
    void runAlert(kit::Alert alert) override;
    Pasteboard& pasteboard() override { return pasteboard_; }
    std::unique_ptr<AudioPlayer> makeAudioPlayer() override;
    std::unique_ptr<PillPanel> makePillPanel() override;
    std::vector<kit::Rect> screens() const override;
    std::unique_ptr<OverlayPanel> makeDictationPanel() override;
    std::vector<OverlayScreen> screenAreas() const override;
    kit::Point pointerLocation() const override;

    qt::WindowHost& windows() { return windows_; }

private:
    void refreshLabel();
    // The application menu and its keys, as the recorder stands.
    void refreshCommands();
    // Without a tray nothing would show that Tovira still runs once its
    // windows are closed: it quits with the last one, and while a recording
    // runs that one stays open and says why.
    bool mayCloseWindow(const std::string& id);
    void windowClosed(const std::string& id);
    bool hasTray() const;
    bool isLastOpenWindow(const std::string& id) const;
    // Tells the pill which window is the main window, and of its changes.
    void followMainWindow();

    MainQueue& queue_;
    Logger logger_;
    // The tracks the meeting page plays, CAF and M4A alike.
    MediaAudioFile playerFiles_;
    qt::HostResources resources_;
    qt::SettingsPortal portal_;
    qt::PortalColorScheme desktopScheme_{portal_};
    qt::PortalAccessibility desktopAccessibility_{portal_};
    qt::Appearance appearance_;
    qt::WindowHost windows_;
    qt::QtPasteboard pasteboard_;
    std::unique_ptr<qt::MenuBarExtra> tray_;
    std::list<std::unique_ptr<qt::NativeAlert>> alerts_;
    ToviraApp* app_ = nullptr;
    std::string front_;
    std::vector<std::string> sceneIDs_;
    // The windows whose menu bar shows the application menu.
    std::vector<std::string> menuScenes_;
    std::vector<Connection> connections_;
    std::shared_ptr<qt::HostedMainWindow> mainWindow_;
    Connection mainWindowChanges_;
    bool quitting_ = false;
};

}  // namespace tovira
