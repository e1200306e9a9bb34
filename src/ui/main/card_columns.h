#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira {

// Cards in columns of equal width, or in one column when the width cannot
// hold `columns` of at least `narrowest`. Rows are as tall as their tallest
// card. Nothing is cached: every pass measures each card once.
struct CardColumns {
    struct Row {
        std::vector<std::size_t> indices;
        double columnWidth = 0;
        double height = 0;
    };
    // The height a subview takes at a column width.
    using HeightAt = std::function<double(std::size_t index, double columnWidth)>;

    double spacing = 0;
    int columns = 1;
    double narrowest = 0;

    int columnCount(double width) const;
    std::vector<Row> rows(double width, std::size_t count, const HeightAt& heightAt) const;
    // The width used when none is proposed.
    double idealWidth() const;
    double height(const std::vector<Row>& rows) const;

    // The grid of `cards`.
    kit::View operator()(std::vector<kit::View> cards) const;
};

}  // namespace tovira
