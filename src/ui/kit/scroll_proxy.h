#pragma once

#include <memory>
#include <optional>

#include "ui/kit/animation.h"
#include "ui/kit/geometry.h"
#include "ui/kit/key.h"

namespace tovira::kit {

namespace detail {
class TreeCore;
struct TreeHandle;
}  // namespace detail

// Scrolls the scroll view that holds a view of a given identity (a lazy row's
// id or a view's `id`) until that view stands at `anchor` of the visible
// rect, as far as the content allows. A handle outliving its tree does nothing.
class ScrollProxy {
public:
    explicit ScrollProxy(std::weak_ptr<detail::TreeHandle> tree) : tree_(std::move(tree)) {}

    void scrollTo(Key id, UnitPoint anchor = UnitPoint::center(),
                  std::optional<Animation> animation = std::nullopt) const;

private:
    std::weak_ptr<detail::TreeHandle> tree_;
};

}  // namespace tovira::kit
