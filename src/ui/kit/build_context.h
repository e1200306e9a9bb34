#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/kit/node.h"

namespace tovira::kit {

namespace detail {
class TreeCore;
struct ComponentRecord;
}  // namespace detail

// What nodes build with: elements, environments and the tree's state.
class BuildContext {
public:
    explicit BuildContext(detail::TreeCore& core) : core_(core) {}

    Element& makeElement(const Node& node, const BuildScope& scope);
    // The element of `view` in `scope`, or none for an empty view.
    Element* build(const View& view, const BuildScope& scope);
    // Builds `view` as the next child of `parent` at `step` and appends it.
    Element* buildChild(Element& parent, const View& view, std::uint64_t step, const BuildScope& scope);
    // Builds `views` as the children of `parent`, each identified by its
    // place in the list (mixed with `salt`).
    void buildChildren(Element& parent, const std::vector<View>& views, std::uint64_t salt, const BuildScope& scope);
    const EnvironmentValues* environment(const EnvironmentValues& base,
                                         const std::function<void(EnvironmentValues&)>& change);
    detail::TreeCore& core() { return core_; }

private:
    detail::TreeCore& core_;
};

}  // namespace tovira::kit
