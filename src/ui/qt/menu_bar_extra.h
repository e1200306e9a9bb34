#pragma once

#include "ui/qt/qt_keywords.h"

#include <QImage>
#include <QPoint>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.h"
#include "ui/kit/drawing_list.h"
#include "ui/kit/view.h"
#include "ui/qt/pointer_presses.h"
#include "ui/qt/view_widget.h"
#include "ui/qt/window_host.h"

namespace tovira::qt {

// The menu-bar extra: an icon in the desktop's system tray whose click opens
// a panel window of the given width near the icon. Like a menu, the panel
// closes when the user turns to anything else (another window of ours,
// another program, the desktop) and on Escape. The icon is a template: only its coverage counts, and it
// is tinted for the desktop's light or dark look. Where the desktop has no
// system tray, the panel is opened from an entry of the application menu
// instead. Main thread only.
class MenuBarExtra {
public:
    // `fallbackTitle` names the application-menu entry that opens the panel
    // where no tray exists.
    MenuBarExtra(WindowHost& host, std::function<kit::View()> panelContent, std::string fallbackTitle,
                 double panelWidth = 300);
    ~MenuBarExtra();
    MenuBarExtra(const MenuBarExtra&) = delete;
    MenuBarExtra& operator=(const MenuBarExtra&) = delete;

    // Inserted, the icon shows (or the menu entry is there); removed, neither.
    void setInserted(bool inserted);
    bool isInserted() const { return inserted_; }
    // Whether the desktop has a system tray for the icon.
    bool hasTray() const;

    // The icon: a drawing in points of `size`, of which only the coverage
    // counts, or a symbol of the icon set; `label` is what assistive
    // technology and the tooltip say.
    void setTemplateImage(kit::Size size, kit::DrawingList drawing, std::string label);
    void setSymbol(std::string name, std::string label);

    void showPanel();
    void hidePanel();
    void togglePanel();
    bool isPanelShown() const;

    ViewWidget& panel() { return *panel_; }
    QSystemTrayIcon& trayIcon() { return tray_; }
    // The icon as last tinted, at one point per pixel.
    QImage iconImage() const { return iconImage_; }

private:
    void refreshIcon();
    void refreshFallback();
    void placePanel();
    void focusChanged(QWindow* focused);
    void pressedAnywhere();
    void iconActivated();

    WindowHost& host_;
    std::string fallbackTitle_;
    double panelWidth_;
    std::unique_ptr<ViewWidget> panel_;
    QSystemTrayIcon tray_;
    bool inserted_ = false;
    bool fallbackShown_ = false;
    // A click on the bare desktop moves the focus nowhere: clicks anywhere
    // are heard while the panel shows. None off X11.
    std::unique_ptr<PointerPresses> presses_;
    Connection pressesConnection_;
    // Whether the panel has had the focus since it last opened.
    bool panelHadFocus_ = false;
    // When and where the panel last closed because the user turned away
    // (the focus left it, or a click went elsewhere), on the main queue's
    // clock and at the pointer: a click on the tray's icon closes the panel
    // that way just before the icon hears of the same click.
    struct TurnedAway {
        double at;
        QPoint pointer;
    };
    std::optional<TurnedAway> turnedAway_;
    std::unique_ptr<QObject> keys_;

    struct Icon {
        kit::Size size;
        kit::DrawingList drawing;
        std::optional<std::string> symbol;
        std::string label;
    };
    Icon icon_;
    QImage iconImage_;
    std::vector<Connection> connections_;
};

}  // namespace tovira::qt
