#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dictation/dictation_controller.h"
#include "dictation/focused_text.h"
#include "dictation/overlay_handle.h"
#include "ui/dictation/overlay_panel.h"
#include "ui/dictation/overlay_placement.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"

namespace tovira {

// The pill bound to the controller: drawn again whenever its phase, its
// level or whether its model is loaded changes, while it is shown.
struct LiveDictationIndicator {
    std::reference_wrapper<const DictationController> dictation;

    kit::View body(kit::ViewContext& context) const;
};

// Places the pill's panel by the caret of the application dictated into,
// else at the bottom of the screen under the pointer, and gives it the live
// pill. Main thread only.
class DictationOverlay final : public OverlayHandle {
public:
    struct Desktop {
        // The screens, the primary first.
        std::function<std::vector<OverlayScreen>()> screens;
        std::function<kit::Point()> pointer;
    };

    DictationOverlay(std::unique_ptr<OverlayPanel> panel, const DictationController& dictation, Desktop desktop);

    void showOverlay(const std::optional<FocusedText>& field) override;
    bool isVisible() const override { return panel_->isVisible(); }
    void orderOut() override { panel_->orderOut(); }

    OverlayPanel& panel() { return *panel_; }

private:
    std::unique_ptr<OverlayPanel> panel_;
    kit::View content_;
    Desktop desktop_;
};

}  // namespace tovira
