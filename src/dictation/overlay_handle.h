#pragma once

#include <optional>

#include "dictation/focused_text.h"

namespace tovira {

class DictationController;

// What the controller asks of its floating pill: to show it next to the
// captured focus (at the default place without one) and to hide it. What
// the pill draws is the pill's own: it follows the controller's published
// state. Main thread only.
class OverlayHandle {
public:
    virtual ~OverlayHandle() = default;

    virtual void showOverlay(const std::optional<FocusedText>& field) = 0;
    virtual bool isVisible() const = 0;
    virtual void orderOut() = 0;
};

}  // namespace tovira
