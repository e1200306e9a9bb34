#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/accessibility.h"
#include "ui/kit/geometry.h"

namespace tovira::kit {

namespace detail {
class TreeCore;
}

// What to look a view up by: the text it shows, its identifier, its
// accessibility label (as assistive technology reads it) or its kind.
struct Query {
    enum class By { text, identifier, label, kind };
    By by;
    std::string value = {};

    static Query text(std::string value) { return {By::text, std::move(value)}; }
    static Query identifier(std::string value) { return {By::identifier, std::move(value)}; }
    static Query label(std::string value) { return {By::label, std::move(value)}; }
    static Query kind(std::string value) { return {By::kind, std::move(value)}; }
};

// A view of a laid-out tree, found by a query: read its place and texts and
// press it as a user would. It names the view by identity, so it stays valid
// across builds while the view exists.
class NodeRef {
public:
    NodeRef(detail::TreeCore& core, std::uint64_t id) : core_(&core), id_(id) {}

    std::uint64_t id() const { return id_; }
    bool exists() const;
    // In window coordinates, as laid out (before animations).
    Rect frame() const;
    std::string kind() const;
    std::string text() const;
    std::string identifier() const;
    // The label assistive technology reads: the view's own, else its texts.
    std::string accessibilityLabel() const;
    std::optional<std::string> accessibilityValue() const;
    AccessibilityTraits accessibilityTraits() const;
    std::optional<std::string> help() const;
    // Whether the control the view stands for (itself, the one around it,
    // or the first inside it) is enabled; for other views, their environment's.
    bool isEnabled() const;
    bool isAccessibilityHidden() const;
    // The opacity the view is drawn with, its own and its ancestors'.
    double opacity() const;

    // Clicks the control the view stands for at the view's centre; does
    // nothing and returns false when that control is disabled or there is none.
    bool press() const;
    std::vector<NodeRef> children() const;
    std::optional<NodeRef> parent() const;

private:
    detail::TreeCore* core_;
    std::uint64_t id_;
};

}  // namespace tovira::kit
