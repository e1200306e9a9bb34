#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/kit/color.h"
#include "ui/kit/font.h"
#include "ui/kit/geometry.h"
#include "ui/kit/paint.h"
#include "ui/kit/path.h"
#include "ui/kit/shape.h"

namespace tovira::kit {

// A paint with its colours resolved for the view's appearance and its
// gradient placed in window coordinates.
struct ResolvedPaint {
    enum class Kind { color, linearGradient, material };
    struct Stop {
        Rgba color = {};
        double location = 0;
    };

    Kind kind = Kind::color;
    Rgba color = {};
    std::vector<Stop> stops = {};
    Point start = {};
    Point end = {};
    Material material = Material::regular;
};

struct ResolvedShadow {
    Rgba color = {};
    double radius = 0;
    double x = 0;
    double y = 0;
};

// The drawing commands, all in window coordinates (points). Groups and clips
// nest and are closed by their end commands, in order.
namespace draw {

// What follows up to the matching GroupEnd is drawn into a layer, which is
// then shadowed, made translucent and transformed as a whole.
struct GroupBegin {
    double opacity = 1;
    Transform transform = {};
    std::optional<ResolvedShadow> shadow = std::nullopt;
};
struct GroupEnd {};

struct ClipBegin {
    Path path = {};
};
struct ClipEnd {};

struct Fill {
    Path path = {};
    ResolvedPaint paint = {};
    FillRule rule = FillRule::nonZero;
};

struct Stroke {
    Path path = {};
    ResolvedPaint paint = {};
    StrokeStyle style = {};
};

// A line of text in one look; `origin` is the start of its baseline.
struct Text {
    std::string text = {};
    Font font = Font::body();
    Rgba color = {};
    Point origin = {};
    double width = 0;
    double tracking = 0;
    bool monospacedDigits = false;
    std::optional<Rgba> strikethrough = std::nullopt;
    bool selectable = false;
};

// A symbol of our icon set by name, drawn into `rect`; two-colour symbols
// take `secondary` for their second layer.
struct Image {
    std::string name = {};
    Rect rect = {};
    Rgba color = {};
    std::optional<Rgba> secondary = std::nullopt;
    bool isFile = false;
    Font font = Font::body();
};

}  // namespace draw

using DrawCommand =
    std::variant<draw::GroupBegin, draw::GroupEnd, draw::ClipBegin, draw::ClipEnd, draw::Fill, draw::Stroke,
                 draw::Text, draw::Image>;

// A laid-out tree as a flat list any painter can replay from first to last.
struct DrawingList {
    std::vector<DrawCommand> commands = {};

    void clear() { commands.clear(); }
    std::size_t size() const { return commands.size(); }
};

}  // namespace tovira::kit
