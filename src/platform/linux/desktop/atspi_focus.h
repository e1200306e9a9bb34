#pragma once

#include <mutex>
#include <optional>

#include "base/environment.h"
#include "platform/accessibility.h"

namespace tovira {

// The focused text field of the desktop as the accessibility bus (AT-SPI)
// tells it: the focused element of the active window, its extents, the
// extents of the character at the caret and the text before the caret.
// Each message waits at most the timeout given, the whole read at most six
// of them. Without a session bus, or when no application answers, there is
// no focused element. Safe from any thread: one read at a time.
class AtspiFocus {
public:
    explicit AtspiFocus(const Environment& environment);

    std::optional<FocusedElement> read(double timeout) const;

private:
    bool available_ = false;
    mutable std::mutex mutex_;
};

}  // namespace tovira
