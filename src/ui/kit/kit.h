#pragma once

// Everything a view of the application is written with.
//
// Code that writes views says `using namespace tovira::kit;` and, where the
// base layer's `tovira::Text` is in scope too, `using kit::Text;`.

#include "ui/kit/alert.h"
#include "ui/kit/animation.h"
#include "ui/kit/button.h"
#include "ui/kit/canvas.h"
#include "ui/kit/color.h"
#include "ui/kit/component.h"
#include "ui/kit/font.h"
#include "ui/kit/form.h"
#include "ui/kit/geometry_reader.h"
#include "ui/kit/image.h"
#include "ui/kit/label.h"
#include "ui/kit/layout.h"
#include "ui/kit/lazy_v_stack.h"
#include "ui/kit/menu.h"
#include "ui/kit/picker.h"
#include "ui/kit/progress_view.h"
#include "ui/kit/save_panel.h"
#include "ui/kit/scroll_view.h"
#include "ui/kit/shape_view.h"
#include "ui/kit/split_view.h"
#include "ui/kit/stack.h"
#include "ui/kit/tab_view.h"
#include "ui/kit/task_scope.h"
#include "ui/kit/text.h"
#include "ui/kit/text_field.h"
#include "ui/kit/timeline_view.h"
#include "ui/kit/toggle.h"
#include "ui/kit/view.h"
#include "ui/kit/view_that_fits.h"
#include "ui/kit/view_tree.h"
