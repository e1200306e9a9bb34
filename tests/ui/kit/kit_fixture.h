#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "base/clock.h"
#include "base/main_queue.h"
#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/kit.h"

namespace tovira::kit {

inline void PrintTo(const Point& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Size& s, std::ostream* out) { *out << s.width << "×" << s.height; }
inline void PrintTo(const Rect& r, std::ostream* out) {
    *out << "{(" << r.minX() << ", " << r.minY() << ") " << r.width() << "×" << r.height() << "}";
}

}  // namespace tovira::kit

namespace tovira::kit::testing {

// A window without a display: a tree over the fixed-width measurer (with
// `Font::system(10)` every character is 5 wide and a line 10 high, its
// baseline 8 down) and a manual clock and main queue.
class KitTest : public ::testing::Test {
protected:
    static Font small() { return Font::system(10); }

    ViewTree& show(std::function<View()> root, Size size = {400, 300}, EnvironmentValues environment = {}) {
        tree = std::make_unique<ViewTree>(std::move(root), measurer, queue, std::move(environment));
        tree->setSize(size);
        tree->update();
        return *tree;
    }

    NodeRef find(const Query& query) {
        auto found = tree->find(query);
        if (!found) ADD_FAILURE() << "no view with " << query.value;
        return found.value_or(*tree->root());
    }

    Rect frame(const std::string& identifier) { return find(Query::identifier(identifier)).frame(); }

    ManualClock clock;
    ManualMainQueue queue{clock};
    FixedWidthTextMeasurer measurer;
    std::unique_ptr<ViewTree> tree;
};

}  // namespace tovira::kit::testing
