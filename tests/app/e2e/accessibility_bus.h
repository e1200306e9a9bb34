#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/desktop_session.h"
#include "support/child_process.h"

namespace tovira::testing {

// One object of a program's accessibility tree, as a screen reader reads it.
struct AccessibleObject {
    int depth = 0;
    std::string role;
    std::string name;
    std::string description;
    std::optional<double> value;
    std::vector<std::string> states;
    std::vector<std::string> actions;
    // The rows of a list, built or not.
    std::optional<int> rows;
    ScreenRect extents;

    bool has(const std::string& state) const;
    bool nameStartsWith(const std::string& prefix) const { return name.rfind(prefix, 0) == 0; }
};

// The accessibility bus of a desktop of the test's own, with its registry
// (Debian's at-spi2-core, found on the desktop's message bus as a screen
// reader finds it), and a reader's view of the programs on it, through
// pyatspi. What it started is stopped by process id when it goes.
class AccessibilityBus {
public:
    AccessibilityBus(const DesktopSession& desktop, const std::filesystem::path& folder);
    // On a desktop of another kind: `desktop` is what reaches it (its
    // message bus above all).
    AccessibilityBus(std::map<std::string, std::string> desktop, const std::filesystem::path& folder);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // What is not installed or did not start; empty when the bus runs.
    const std::string& missing() const { return missing_; }

    // Tells the desktop that a screen reader runs, as one does when it
    // starts (the accessibility bus's "ScreenReaderEnabled"), so that a
    // program started after it publishes its windows; false when the bus
    // did not take it.
    bool announceReader() const;

    // The objects of `program`'s windows, depth first; empty while it is not on the bus.
    std::vector<AccessibleObject> tree(const std::string& program) const;
    // Does `action` ("press", "increase", "focus", …) of the first object
    // named `name` (a prefix when it ends in "*"), of `role` when one is given.
    bool act(const std::string& program, const std::string& action, const std::string& name,
             const std::string& role = {}) const;
    // Waits until `program`'s tree holds an object `wanted` accepts, and returns it.
    std::optional<AccessibleObject> waitFor(const std::string& program,
                                            const std::function<bool(const AccessibleObject&)>& wanted,
                                            double seconds = DesktopSession::budget) const;

    const std::map<std::string, std::string>& environment() const { return environment_; }

private:
    std::map<std::string, std::string> environment_;
    std::string missing_;
    std::unique_ptr<ChildProcess> launcher_;
};

// One event a screen reader heard: its type ("object:state-changed:focused",
// "object:property-change:accessible-value") and its object's name.
struct HeardEvent {
    std::string type;
    std::string name;
};

// A screen reader listening to `program`'s focus moves and value changes
// while this lives, `log` keeping what it heard.
class AccessibilityListener {
public:
    AccessibilityListener(const AccessibilityBus& bus, const std::string& program, std::filesystem::path log);
    ~AccessibilityListener();
    AccessibilityListener(const AccessibilityListener&) = delete;
    AccessibilityListener& operator=(const AccessibilityListener&) = delete;

    // Whether it listens: false when it did not start within the budget.
    bool listens() const { return listens_; }
    std::vector<HeardEvent> heard() const;
    // Waits until it heard an event `wanted` accepts.
    bool waitFor(const std::function<bool(const HeardEvent&)>& wanted, double seconds = DesktopSession::budget) const;

private:
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    bool listens_ = false;
};

}  // namespace tovira::testing
