#pragma once

#include "ui/qt/qt_keywords.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <optional>

#include "ui/kit/input_event.h"

namespace tovira::qt {

// A Qt key press as the kit takes it: Control is the kit's command key (the
// key of the desktop's shortcuts), Alt its option key and Super its control
// key; letters come in lower case, whatever Shift does. Keys the kit has no
// use for (function keys, modifiers alone) give none.
std::optional<kit::KeyEvent> kitKeyEvent(const QKeyEvent& event);

// The Qt key sequence of a kit shortcut, the reverse of the mapping above:
// what a native menu entry shows and answers to.
QKeySequence keySequence(const kit::KeyboardShortcut& shortcut);

}  // namespace tovira::qt
