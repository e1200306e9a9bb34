#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/alert.h"
#include "ui/kit/color.h"
#include "ui/kit/geometry.h"
#include "platform/audio_player.h"
#include "platform/pasteboard.h"
#include "ui/recording/pill_panel.h"
#include "ui/dictation/overlay_panel.h"
#include "ui/dictation/overlay_placement.h"

namespace tovira {

// What the application's own objects ask of the desktop they run on: its
// windows by id, coming to the front, quitting, the clipboard, opening an
// address, the appearance and alerts. The desktop shell implements it; tests
// record the calls. Main thread only.
class AppHost {
public:
    virtual ~AppHost() = default;

    // Opens the window of that id, or brings it to the front.
    virtual void openWindow(const std::string& id) = 0;
    virtual void openSettings() = 0;
    // The application comes to the front over the one that was active.
    virtual void activate() = 0;
    // Asks to quit; the quit guard decides.
    virtual void terminate() = 0;
    // Closes the tray panel, when it is open.
    virtual void closeMenuBarPanel() = 0;
    // Empties the clipboard and puts one plain text on it.
    virtual void copyText(const std::string& text) = 0;
    virtual void openURL(const std::string& url) = 0;
    // A forced look for the whole application, or none to follow the desktop.
    virtual void setAppearance(std::optional<kit::ColorScheme> scheme) = 0;
    // Shows `alert` over the application's windows; the chosen button's
    // action runs, and dismissing it otherwise runs the cancel button's.
    virtual void runAlert(kit::Alert alert) = 0;

    // The desktop's clipboard.
    virtual Pasteboard& pasteboard() = 0;
    // A player of a meeting's two tracks, for the meeting page.
    virtual std::unique_ptr<AudioPlayer> makeAudioPlayer() = 0;

    // The floating window of the recording pill, made at its first show.
    virtual std::unique_ptr<PillPanel> makePillPanel() = 0;
    // The visible frames of the screens, the primary first.
    virtual std::vector<kit::Rect> screens() const = 0;

    // The dictation pill's floating window; none where nothing can float.
    virtual std::unique_ptr<OverlayPanel> makeDictationPanel() { return nullptr; }
    // The screens whole and their usable parts, the primary first, and
    // where the pointer is, in the desktop's coordinates.
    virtual std::vector<OverlayScreen> screenAreas() const { return {}; }
    virtual kit::Point pointerLocation() const { return {}; }
};

}  // namespace tovira
