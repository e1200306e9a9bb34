#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "ui/kit/view.h"

namespace tovira {

// The summary's sections in one or two equal columns, row by row: two when
// the width holds two of at least `narrowest` and there is more than one
// section. A row is as tall as its tallest section; shorter ones keep their
// own height. Nothing is cached between passes.
struct SectionGrid {
    struct Row {
        std::vector<std::size_t> indices;
        double columnWidth = 0;
        double height = 0;

        friend bool operator==(const Row&, const Row&) = default;
    };
    // The height a section takes at a column width.
    using HeightAt = std::function<double(std::size_t index, double columnWidth)>;

    double spacing = 0;
    double narrowest = 0;

    int columnCount(double width, std::size_t count) const;
    std::vector<Row> rows(double width, std::size_t count, const HeightAt& heightAt) const;
    // The width taken when none is proposed: room for two columns.
    double width(std::optional<double> proposed) const;
    double height(const std::vector<Row>& rows) const;

    kit::View operator()(std::vector<kit::View> sections) const;
};

}  // namespace tovira
