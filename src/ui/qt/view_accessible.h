#pragma once

namespace tovira::qt {

class ViewWidget;

// Publishes what a painting widget draws to assistive technology: every
// element of its view tree (`kit::AccessibilityTree`) becomes an accessible
// object under the widget, made only when a screen reader asks for it, and
// Qt's AT-SPI bridge hands them on. Actions run on the main thread after the
// request returns, as a click would. Installed once for every painting widget.
void installViewAccessibility();

// After the widget's tree has been laid out anew: tells assistive technology
// where the focus went and which of the objects it has seen changed their
// name, value or state. Costs nothing while no screen reader is listening.
void announceAccessibilityChanges(ViewWidget& widget);

}  // namespace tovira::qt
