/*
 * Lays sections out in one or two equal columns. The arithmetic sits in plain functions that take
 * a height callback, and a small layout class feeds them the real subviews. Measuring and placing
 * both go through the same row computation, so the reported height and the placed rows agree for
 * the same width.
 */
#include "ui/meeting/section_grid.h"

#include <algorithm>

#include "ui/kit/layout.h"

namespace tovira {

using namespace kit;

namespace {

class SectionGridLayout final : public Layout {
public:
    explicit SectionGridLayout(SectionGrid grid) : grid_(grid) {}

    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const override {
        const double width = grid_.width(proposal.width);
        return {width, grid_.height(rows(width, subviews))};
    }

    // With spacing 20 and columns of 300, the second section starts 320 from the left edge. The
    // next row starts below the tallest section of this one, plus the spacing.
    void placeSubviews(const Rect& bounds, ProposedSize, const LayoutSubviews& subviews) const override {
        double y = bounds.minY();
        for (const SectionGrid::Row& row : rows(bounds.width(), subviews)) {
            for (std::size_t j = 0; j < row.indices.size(); ++j) {
                const double x = bounds.minX() + (grid_.spacing + row.columnWidth) * static_cast<double>(j);
                subviews[row.indices[j]].place({x, y}, UnitPoint::topLeading(), {row.columnWidth, std::nullopt});
            }
            y += row.height + grid_.spacing;
        }
    }

private:
    std::vector<SectionGrid::Row> rows(double width, const LayoutSubviews& subviews) const {
        return grid_.rows(width, subviews.size(), [&](std::size_t index, double columnWidth) {
            return subviews[index].sizeThatFits({columnWidth, std::nullopt}).height;
        });
    }

    SectionGrid grid_;
};

}  // namespace

// With spacing 20 and a narrowest column of 300, a width of 620 gives two columns and 619 gives
// one.
int SectionGrid::columnCount(double width, std::size_t count) const {
    return width >= spacing + 2 * narrowest && count > 1 ? 2 : 1;
}

// Three sections at width 620 with spacing 20 give rows {0, 1} and {2}, each column 300 wide; a
// lone last section keeps the column's width and does not stretch.
std::vector<SectionGrid::Row> SectionGrid::rows(double width, std::size_t count, const HeightAt& heightAt) const {
    const auto columns = static_cast<std::size_t>(columnCount(width, count));
    const double columnWidth = (width - spacing * static_cast<double>(columns - 1)) / static_cast<double>(columns);
    std::vector<Row> rows;
    for (std::size_t start = 0; start < count; start += columns) {
        Row row{.indices = {}, .columnWidth = columnWidth, .height = 0};
        for (std::size_t index = start; index < std::min(start + columns, count); ++index) {
            row.indices.push_back(index);
            row.height = std::max(row.height, heightAt(index, columnWidth));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The fallback is exactly the least width at which two columns fit, so it must change together
// with the column count's test.
double SectionGrid::width(std::optional<double> proposed) const { return proposed.value_or(spacing + 2 * narrowest); }

double SectionGrid::height(const std::vector<Row>& rows) const {
    // Needed before the subtraction below: the size is unsigned, and 0 - 1 would wrap to a huge
    // number.
    if (rows.empty()) return 0;
    double total = spacing * static_cast<double>(rows.size() - 1);
    for (const Row& row : rows) total += row.height;
    return total;
}

View SectionGrid::operator()(std::vector<View> sections) const {
    return LayoutView(SectionGridLayout(*this), std::move(sections));
}

}  // namespace tovira
