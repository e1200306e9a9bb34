/*
 * Arranges cards in a grid, row by row, where each cell takes its row's full height. Measuring and
 * placing both go through the same row computation, so for equal widths the placed cards fill
 * exactly the height that was reported. Card heights come in through a callback, which keeps the
 * arithmetic independent of views.
 */
#include "ui/main/card_columns.h"

#include <algorithm>
#include <utility>

#include "ui/kit/layout.h"

namespace tovira {

using namespace kit;

namespace {

class CardColumnsLayout final : public Layout {
public:
    explicit CardColumnsLayout(CardColumns columns) : columns_(columns) {}

    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const override {
        const double width = proposal.width.value_or(columns_.idealWidth());
        return {width, columns_.height(rows(width, subviews))};
    }

    void placeSubviews(const Rect& bounds, ProposedSize, const LayoutSubviews& subviews) const override {
        double y = bounds.minY();
        for (const CardColumns::Row& row : rows(bounds.width(), subviews)) {
            for (std::size_t j = 0; j < row.indices.size(); ++j) {
                const double x = bounds.minX() + static_cast<double>(j) * (row.columnWidth + columns_.spacing);
                // A card shorter than its row is still given the row's height, so cells in a row
                // end level.
                subviews[row.indices[j]].place({x, y}, UnitPoint::topLeading(),
                                               ProposedSize::exactly({row.columnWidth, row.height}));
            }
            y += row.height + columns_.spacing;
        }
    }

private:
    std::vector<CardColumns::Row> rows(double width, const LayoutSubviews& subviews) const {
        return columns_.rows(width, subviews.size(), [&](std::size_t index, double columnWidth) {
            return subviews[index].sizeThatFits({columnWidth, std::nullopt}).height;
        });
    }

    CardColumns columns_;
};

}  // namespace

int CardColumns::columnCount(double width) const {
    // Gaps count too: two columns of at least 300 with spacing 20 need 620, so a width of 619
    // gives one column.
    return narrowest * columns + spacing * (columns - 1) <= width ? columns : 1;
}

std::vector<CardColumns::Row> CardColumns::rows(double width, std::size_t count, const HeightAt& heightAt) const {
    // Keeps the divisor and the loop step above zero even if `columns` is 0.
    const auto n = static_cast<std::size_t>(std::max(columnCount(width), 1));
    const double columnWidth = (width - spacing * static_cast<double>(n - 1)) / static_cast<double>(n);
    std::vector<Row> rows;
    for (std::size_t start = 0; start < count; start += n) {
        Row row{.indices = {}, .columnWidth = columnWidth, .height = 0};
        // The last row may be short; its cards keep the common column width instead of stretching.
        for (std::size_t index = start; index < std::min(start + n, count); ++index) {
            row.indices.push_back(index);
            row.height = std::max(row.height, heightAt(index, columnWidth));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Spacing is not included: a narrowest of 300 with two columns gives 720.
double CardColumns::idealWidth() const { return (narrowest + 60) * columns; }

double CardColumns::height(const std::vector<Row>& rows) const {
    // Without this, size() - 1 would wrap around to a huge unsigned number.
    if (rows.empty()) return 0;
    double total = spacing * static_cast<double>(rows.size() - 1);
    for (const Row& row : rows) total += row.height;
    return total;
}

View CardColumns::operator()(std::vector<View> cards) const { return LayoutView(CardColumnsLayout(*this), std::move(cards)); }

}  // namespace tovira
