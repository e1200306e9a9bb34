/*
 * Lays views out in lines that wrap. FlowRow holds the arithmetic as plain functions over sizes,
 * and FlowRowLayout ties it to the kit. Measuring and placing both take the subviews' ideal sizes
 * through the same frames(), so they agree as long as the width is the same.
 */
#include "ui/meeting/flow_row.h"

#include <algorithm>

#include "ui/kit/layout.h"

namespace tovira {

using namespace kit;

namespace {

class FlowRowLayout final : public Layout {
public:
    explicit FlowRowLayout(FlowRow row) : row_(row) {}

    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const override {
        // With no width proposed nothing wraps, and the answer is the size of a single line.
        return FlowRow::size(row_.frames(idealSizes(subviews), proposal.width.value_or(infinity)));
    }

    void placeSubviews(const Rect& bounds, ProposedSize, const LayoutSubviews& subviews) const override {
        const std::vector<Rect> frames = row_.frames(idealSizes(subviews), bounds.width());
        // frames() returns one frame per size in the same order, so one index serves both. The
        // frames start at 0, 0 and are moved to the corner of the bounds.
        for (std::size_t i = 0; i < subviews.size(); ++i) {
            subviews[i].place({bounds.minX() + frames[i].minX(), bounds.minY() + frames[i].minY()},
                              UnitPoint::topLeading(), ProposedSize::unspecified());
        }
    }

private:
    static std::vector<Size> idealSizes(const LayoutSubviews& subviews) {
        std::vector<Size> sizes;
        sizes.reserve(subviews.size());
        for (const LayoutSubview& subview : subviews) sizes.push_back(subview.sizeThatFits(ProposedSize::unspecified()));
        return sizes;
    }

    FlowRow row_;
};

}  // namespace

// With widths 40, 50 and 30, spacing 6 and a width of 100, the second item sits at x 46 and ends
// at 96; the third would run from 102 to 132, so it starts a new line.
std::vector<Rect> FlowRow::frames(const std::vector<Size>& sizes, double maxWidth) const {
    std::vector<Rect> frames;
    frames.reserve(sizes.size());
    double x = 0;
    double y = 0;
    double lineHeight = 0;
    for (const Size& size : sizes) {
        // Without the x > 0 test, an item too wide for the width would leave an empty line above
        // itself.
        if (x > 0 && maxWidth < x + size.width) {
            y += lineHeight + spacing;
            lineHeight = 0;
            x = 0;
        }
        frames.push_back(Rect{{x, y}, size});
        lineHeight = std::max(lineHeight, size.height);
        x += size.width + spacing;
    }
    return frames;
}

// Uses the frames' edges, so the spacing after the last item is not counted. No frames give 0 by
// 0.
Size FlowRow::size(const std::vector<Rect>& frames) {
    Size size{0, 0};
    for (const Rect& frame : frames) {
        size.width = std::max(size.width, frame.maxX());
        size.height = std::max(size.height, frame.maxY());
    }
    return size;
}

View FlowRow::operator()(std::vector<View> items) const { return LayoutView(FlowRowLayout(*this), std::move(items)); }

}  // namespace tovira
