#pragma once

namespace tovira {

// The main window as the pill sees it: whether the user can see it, and how
// to bring it back. Main thread only.
class MainWindowHandle {
public:
    virtual ~MainWindowHandle() = default;

    // Mapped (shown), minimized or not.
    virtual bool isVisible() const = 0;
    virtual bool isMiniaturized() const = 0;
    // Some part of it is on screen: not fully covered by other windows, and
    // on the current workspace.
    virtual bool isOccludedVisible() const = 0;

    virtual void deminiaturize() = 0;
    // Raised above the others and given the keyboard focus.
    virtual void makeKeyAndOrderFront() = 0;
};

}  // namespace tovira
