#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/kit/accessible_description.h"
#include "ui/kit/geometry.h"

namespace tovira::kit {

namespace detail {
class TreeCore;
struct TreeHandle;
}  // namespace detail

// A window's views as assistive technology sees them: the elements that
// carry a label, a value, a trait, an action or a text, each named by its
// view's identity, read from the tree as it was last laid out. Nothing is
// kept or worked out before it is asked for. A handle outliving its tree
// finds nothing.
class AccessibilityTree {
public:
    explicit AccessibilityTree(std::weak_ptr<detail::TreeHandle> tree) : tree_(std::move(tree)) {}

    // The elements directly under `parent`, or at the top of the window
    // when none, in the order the views are built.
    std::vector<std::uint64_t> children(std::optional<std::uint64_t> parent = std::nullopt) const;
    // The element `id` stands under; none at the top of the window (and for
    // an element that is gone).
    std::optional<std::uint64_t> parent(std::uint64_t id) const;
    bool exists(std::uint64_t id) const;
    std::optional<AccessibleDescription> describe(std::uint64_t id) const;
    // In window coordinates, as drawn now.
    std::optional<Rect> frame(std::uint64_t id) const;
    // The innermost element at `point` (window coordinates).
    std::optional<std::uint64_t> elementAt(Point point) const;
    // The element the keyboard focus is in.
    std::optional<std::uint64_t> focused() const;
    // A list row's place among all of its list's rows.
    std::optional<std::size_t> rowIndex(std::uint64_t id) const;
    // Does what the action says, as a click or a key would; false when the
    // element cannot do it (gone, disabled, or without such an action).
    bool perform(std::uint64_t id, AccessibleAction action) const;

private:
    detail::TreeCore* core() const;

    std::weak_ptr<detail::TreeHandle> tree_;
};

}  // namespace tovira::kit
