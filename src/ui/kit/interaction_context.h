#pragma once

#include <vector>

#include "ui/kit/menu.h"
#include "ui/kit/node.h"

namespace tovira::kit {

namespace detail {
class TreeCore;
}

// What controls act through when they are clicked.
class InteractionContext {
public:
    explicit InteractionContext(detail::TreeCore& core) : core_(core) {}

    // Asks the host to show `items` as a menu next to `element`.
    void showMenu(const Element& element, std::vector<MenuItem> items);
    void focus(const Element& element);
    void setNeedsBuild();
    detail::TreeCore& core() { return core_; }

private:
    detail::TreeCore& core_;
};

}  // namespace tovira::kit
