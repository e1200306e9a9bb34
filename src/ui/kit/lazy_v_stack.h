#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "ui/kit/alignment.h"
#include "ui/kit/key.h"
#include "ui/kit/view.h"

namespace tovira::kit {

struct LazyVStackOptions {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing = std::nullopt;
};

// A column of `count` rows built only while they are in view of the scroll
// view that holds it. Row `i` is identified by `id(i)` (its state follows the
// id, and ScrollProxy finds it by the id) and built by `row(i)`. Rows not yet
// seen count at the height of the first row measured, so the cost of a frame
// does not grow with the number of rows.
View LazyVStack(LazyVStackOptions options, std::size_t count, std::function<Key(std::size_t)> id,
                std::function<View(std::size_t)> row);

}  // namespace tovira::kit
