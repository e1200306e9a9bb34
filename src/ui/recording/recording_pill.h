#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/signal.h"
#include "calls/call_recorder.h"
#include "ui/kit/geometry.h"
#include "ui/recording/call_offers.h"
#include "ui/recording/drag_handle.h"
#include "ui/recording/main_window_handle.h"
#include "ui/recording/pill_panel.h"
#include "ui/recording/recording_pill_mode.h"

namespace tovira {

// The floating pill's controller, one for the whole run: it decides what the
// pill shows (a call offer, the live pill of a recording while the main
// window is out of sight, the question whether to stop once the recorded
// call ended), makes the panel at the first show, sizes and places it,
// remembers where the user dragged the live pill, and brings the main
// window forward when the live pill is clicked. Main thread only.
//
// Positions are in the desktop's coordinates, origin at the top left, so
// the live pill's remembered top-left corner is its origin for any height.
class RecordingPill {
public:
    using Mode = RecordingPillMode;

    // The stored setting of the live pill's remembered top-left corner, "{x, y}".
    static constexpr const char* originKey = "recordingPillOrigin";

    struct Services {
        CallRecorder& recorder;
        CallOffers& calls;
        // Shows the meeting being recorded in the main window.
        std::function<void()> showRecording;
        MainQueue& main;
        Defaults& defaults;
        // Makes the panel, at the first show.
        std::function<std::unique_ptr<PillPanel>()> makePanel;
        // The visible frames of the screens (without panels and docks), the
        // primary screen first.
        std::function<std::vector<kit::Rect>()> screens;
        // Brings the application forward.
        std::function<void()> activate;
        // Opens the main window when it never registered (the first run
        // starts with the onboarding window), so a click on the live pill
        // always leads somewhere.
        std::function<void()> openMainWindow = {};
    };

    explicit RecordingPill(Services services);
    ~RecordingPill();
    RecordingPill(const RecordingPill&) = delete;
    RecordingPill& operator=(const RecordingPill&) = delete;

    // The main window's content moved into `window`: the pill follows its
    // visibility from now on, and `openWindow` opens it again once closed.
    void registerWindow(std::weak_ptr<MainWindowHandle> window, std::function<void()> openWindow);
    // The main window was covered or uncovered, closed, minimized or
    // restored, or the application was hidden or shown: re-evaluated one
    // main-queue turn later.
    void windowStateChanged();

    // Recomputes the mode and shows or hides the panel.
    void update();

    const std::optional<Mode>& mode() const { return mode_; }
    PillPanel* panel() const { return panel_.get(); }

    // The live pill clicked: the application and the main window come
    // forward on the meeting being recorded.
    void open();

    // Where a pill of `size` goes by default: the top right of the primary
    // screen's visible frame, 20 points in and 12 down.
    kit::Point defaultOrigin(kit::Size size) const;
    // The remembered place for `size`, unless at least the middle third of
    // the pill would be off every screen.
    std::optional<kit::Point> savedOrigin(kit::Size size) const;
    // Remembers the live pill's top-left corner, after a drag.
    void saveOrigin(const kit::Rect& frame);

    // The text form of a point, "{x, y}", and back; an unreadable text reads
    // as (0, 0).
    static std::string pointText(kit::Point point);
    static kit::Point pointFromText(const std::string& text);

private:
    bool mainWindowVisible() const;
    void show(const Mode& mode);
    void hide();
    void place(std::optional<Mode::Kind> previousKind, Mode::Kind kind);
    void handlePointer(kit::Point location);
    void handleRelease();
    // Runs `work` one main-queue turn later, unless the pill is gone by then.
    void later(std::function<void()> work);

    CallRecorder& recorder_;
    CallOffers& calls_;
    std::function<void()> showRecording_;
    MainQueue& main_;
    Defaults& defaults_;
    std::function<std::unique_ptr<PillPanel>()> makePanel_;
    std::function<std::vector<kit::Rect>()> screens_;
    std::function<void()> activate_;
    std::function<void()> openMainWindow_;

    std::weak_ptr<MainWindowHandle> window_;
    std::function<void()> openWindow_;
    std::unique_ptr<PillPanel> panel_;
    std::optional<Mode> mode_;
    DragHandle handle_;
    std::vector<Connection> observers_;
    // Deferred work holds it weakly and does nothing once the pill is gone.
    std::shared_ptr<RecordingPill*> self_;
};

}  // namespace tovira
