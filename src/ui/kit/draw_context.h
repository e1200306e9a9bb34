#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include "ui/kit/drawing_list.h"
#include "ui/kit/node.h"

namespace tovira::kit {

namespace detail {
class TreeCore;
}

// What nodes draw with: the element's place as presented (animations
// applied), colour resolution and the list being written.
class DrawContext {
public:
    DrawContext(detail::TreeCore& core, DrawingList& list, double now) : core_(core), list_(list), now_(now) {}

    // The window rect of `element` as presented; valid for the element being
    // drawn and its ancestors.
    Rect bounds(const Element& element) const;
    // The presented animatable values of the element being drawn, after the frame.
    const double* values(const Element& element) const;

    void drawChildren(const Element& element);
    void drawChild(const Element& child);

    DrawingList& list() { return list_; }
    void add(DrawCommand command) { list_.commands.push_back(std::move(command)); }
    // A command built in place in the list, with no whole command moved
    // into it (which g++ 12 takes for reading the other kinds' fields).
    template <class Command>
        requires(!std::same_as<std::decay_t<Command>, DrawCommand>)
    void add(Command&& command) {
        list_.commands.emplace_back(std::in_place_type<std::decay_t<Command>>, std::forward<Command>(command));
    }
    Rgba resolve(const Color& color, const Element& element) const;
    ResolvedPaint resolve(const Paint& paint, const Element& element, const Rect& box) const;
    // The paint of text and shapes without a colour of their own.
    ResolvedPaint foreground(const Element& element, const Rect& box) const;
    double now() const { return now_; }
    // The part of the window that can show anything, for skipping what lies
    // outside a scroll view's visible rect.
    std::optional<Rect> visibleArea() const { return visibleArea_; }
    void setVisibleArea(std::optional<Rect> area) { visibleArea_ = area; }
    detail::TreeCore& core() { return core_; }

private:
    friend class detail::TreeCore;
    struct Current {
        const Element* element = nullptr;
        Point origin;
        Size size;
        const double* values = nullptr;
    };

    detail::TreeCore& core_;
    DrawingList& list_;
    double now_;
    std::vector<Current> stack_;
    std::optional<Rect> visibleArea_;
};

}  // namespace tovira::kit
