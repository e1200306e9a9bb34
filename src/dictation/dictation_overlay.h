#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dictation/focused_text.h"
#include "dictation/overlay_panel.h"
#include "dictation/overlay_placement.h"
#include "ui/kit/view.h"

namespace tovira {

// Places the pill's panel by the caret of the application dictated into,
// else at the bottom of the screen under the pointer, and gives it the live
// pill. Hiding is the panel's `orderOut`. Main thread only.
class DictationOverlay {
public:
    struct Desktop {
        // The screens, the primary first.
        std::function<std::vector<OverlayScreen>()> screens;
        std::function<kit::Point()> pointer;
    };

    DictationOverlay(std::unique_ptr<OverlayPanel> panel, std::function<kit::View()> content, Desktop desktop);

    void showOverlay(const std::optional<FocusedText>& field);
    OverlayPanel& panel() { return *panel_; }
    const OverlayPanel& panel() const { return *panel_; }

private:
    std::unique_ptr<OverlayPanel> panel_;
    std::function<kit::View()> content_;
    Desktop desktop_;
};

}  // namespace tovira
