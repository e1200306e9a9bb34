#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/signal.h"

namespace tovira::qt {

// Whether the other windows on the X server leave nothing of one top-level
// window of ours in sight: the windows the window manager stacks above it
// on its workspace (`_NET_CLIENT_LIST_STACKING`, without those it keeps
// out of sight, `_NET_WM_STATE_HIDDEN`), mapped, together cover what of its
// frame lies on the screen.
// Where the window manager publishes no stacking order (weston's window
// manager for XWayland is one), the server's own does: the top-level
// frames above its frame among the root's children. It is told again of
// every change of the stacking or of those frames, as the server reports
// them on a connection of its own, never by asking from time to time.
// Main thread only.
class CoveringWindows final {
    struct Private {
        explicit Private() = default;
    };

public:
    // Made only by `watch`.
    explicit CoveringWindows(Private);

    // Watches `window`; `ignored` names windows of ours that count for
    // nothing (the floating panels, which sit over everything and would
    // otherwise keep up the pill that covers for them). None off X11.
    static std::unique_ptr<CoveringWindows> watch(std::uint32_t window,
                                                  std::function<std::vector<std::uint32_t>()> ignored);
    ~CoveringWindows();
    CoveringWindows(const CoveringWindows&) = delete;
    CoveringWindows& operator=(const CoveringWindows&) = delete;

    bool isCovered() const;
    // `isCovered` changed.
    Signal<> changed;

    struct Watch;

private:
    std::unique_ptr<Watch> watch_;
};

}  // namespace tovira::qt
