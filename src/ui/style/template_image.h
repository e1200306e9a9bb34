#pragma once

#include "ui/kit/drawing_list.h"
#include "ui/kit/geometry.h"

namespace tovira {

// A small picture for places the view tree does not reach, such as the
// status icon. It is drawn in black and only its coverage counts: the host
// tints it as its surroundings need (light on a dark panel, dark on a light
// one), so it is never drawn in its own colours.
struct TemplateImage {
    // In points.
    kit::Size size = {};
    // In the image's own points, origin at the top left.
    kit::DrawingList drawing = {};
};

}  // namespace tovira
