#pragma once

#include "ui/style/template_image.h"

namespace tovira {

// The mark for the status icon, 18 by 18 points: the bubble as an outline
// 5 mark units wide (about 1.4 points), where the view fills it, and the
// three bars filled. Made on first use and kept for the run.
const TemplateImage& menuBarMarkImage();

}  // namespace tovira
