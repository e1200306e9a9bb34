#pragma once

// What a screen reader cannot reach of a window's views: every control, and
// every view that carries an accessibility value, a trait or a label of its
// own, is either an element of the window's accessibility tree or is spoken
// for by the element it stands inside (whose name says its label, or which
// presses the one control inside it). Views hidden from assistive
// technology, or drawn fully transparent, are not sought; every button can
// be pressed.

#include <optional>
#include <string>
#include <vector>

#include "ui/kit/view_tree.h"

namespace tovira::kit::testing {

namespace reach {

inline bool isControl(const NodeRef& n) {
    const std::string kind = n.kind();
    return kind == "button" || kind == "toggle" || kind == "menu";
}

// Marked for assistive technology: a control, a value, a trait, or a
// label other than the text shown (for a text or an image).
inline bool isMarked(const NodeRef& n) {
    if (isControl(n) || n.accessibilityValue() || n.accessibilityTraits() != AccessibilityTraits::none) return true;
    const std::string kind = n.kind();
    if (kind == "image") return !n.accessibilityLabel().empty();
    return kind == "text" && n.accessibilityLabel() != n.text();
}

inline std::string describe(const NodeRef& n) {
    std::string label = n.accessibilityLabel();
    if (label.size() > 60) label = label.substr(0, 60) + "…";
    return n.kind() + " «" + label + "»";
}

inline void walk(const AccessibilityTree& reader, const NodeRef& n, std::vector<std::string>& missed) {
    if (n.isAccessibilityHidden() || n.opacity() <= 0) return;
    if (isMarked(n)) {
        if (reader.exists(n.id())) {
            const auto d = reader.describe(n.id());
            if (d && d->name.empty() && isControl(n)) missed.push_back(describe(n) + ": a control without a name");
            if (d && d->role == AccessibleRole::button && !d->has(AccessibleAction::press) && !d->state.disabled) {
                missed.push_back(describe(n) + ": a button that cannot be pressed");
            }
        } else {
            std::optional<NodeRef> holder = n.parent();
            while (holder && !reader.exists(holder->id())) holder = holder->parent();
            const auto d = holder ? reader.describe(holder->id()) : std::nullopt;
            const std::string label = n.accessibilityLabel();
            if (!d) {
                missed.push_back(describe(n) + ": not in the tree");
            } else if (d->has(AccessibleAction::increment) || d->has(AccessibleAction::decrement)) {
                // An adjustable element stands for its parts.
            } else if (isControl(n) && !d->has(AccessibleAction::press) && n.isEnabled()) {
                missed.push_back(describe(n) + ": cannot be pressed inside «" + d->name + "»");
            } else if (!isControl(n) && !label.empty() && d->name.find(label) == std::string::npos) {
                missed.push_back(describe(n) + ": not said by «" + d->name + "»");
            }
        }
    }
    for (const NodeRef& child : n.children()) walk(reader, child, missed);
}

}  // namespace reach

// The marked views of `tree`, as laid out last, that a screen reader
// cannot reach, each with why.
inline std::vector<std::string> unreachedByReader(const ViewTree& tree) {
    std::vector<std::string> missed;
    if (const std::optional<NodeRef> root = tree.root()) reach::walk(tree.accessibility(), *root, missed);
    return missed;
}

inline std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace tovira::kit::testing
