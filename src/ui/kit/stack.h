#pragma once

#include <optional>
#include <vector>

#include "ui/kit/alignment.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// The spacing of stacks that set none.
inline constexpr double defaultSpacing = 8;

struct HStackOptions {
    VerticalAlignment alignment = VerticalAlignment::center;
    std::optional<double> spacing = std::nullopt;
};

struct VStackOptions {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing = std::nullopt;
};

struct ZStackOptions {
    Alignment alignment = Alignment::center();
};

// Stacks share the space along their axis by flexibility: the least
// flexible child is offered its share first, and what it leaves is shared
// among the rest. Across the axis the children line up on the alignment.
// A child's place in the list is its identity; empty views hold their place.
View HStack(HStackOptions options, std::vector<View> children);
View HStack(std::vector<View> children);
View VStack(VStackOptions options, std::vector<View> children);
View VStack(std::vector<View> children);
// Children on top of each other, the last in front.
View ZStack(ZStackOptions options, std::vector<View> children);
View ZStack(std::vector<View> children);

// Flexible empty space along the stack that holds it, at least `minLength`
// long (the default spacing when none is given).
View Spacer(std::optional<double> minLength = std::nullopt);
// A hairline across the stack that holds it (a horizontal line outside
// horizontal stacks).
View Divider();

}  // namespace tovira::kit
